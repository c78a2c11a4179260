// The bills of the open project with their kind, valuation basis, method of
// measurement, numbering rule, item count and amount; bills are created,
// edited, moved, renumbered and deleted here.
import { useState } from 'react';
import type { BillRow } from '../../api/boq';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { DataGrid, type Column } from '../../components/DataGrid';
import { formatMoney } from '../../components/decimalText';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { NeedsProject } from '../../components/NeedsProject';
import { ConflictDialog } from '../../app/ConflictDialog';
import { SaveIndicator, useFrameSaveStatus } from '../../app/SaveIndicator';
import { basisLabel, kindLabel } from '../../subsystems/boq/boqLabels';
import { useBoqView, type BoqStore } from '../../app/boqViewStore';
import { BillDialog } from './BillDialog';
import { billInputOf, newBillInput, rulePattern } from '../../subsystems/boq/billLogic';
import './bills.css';

export function BillsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="bills" />;
  return <BillsScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

type Editing = { kind: 'new' } | { kind: 'edit'; bill: BillRow } | null;

function BillsScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const store = useBoqView(projectId);
  useFrameSaveStatus(store.save);
  const writable = canWrite('bills');
  const renumberable = canWrite('boq');
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<BillRow | null>(null);
  const view = store.view;

  if (!view) return store.error ? <ErrorText text={store.error} /> : <p className="window-note">Loading…</p>;

  const selected = view.bills.find((b) => b.id === selectedId) ?? null;
  const open = (next: Editing) => {
    store.setError('');
    setEditing(next);
  };

  const columns: Column<BillRow>[] = [
    { key: 'no', header: 'Bill', value: (b) => b.no, render: (b) => <strong>{b.no}</strong>, width: 64 },
    { key: 'name', header: 'Name', value: (b) => b.name, width: 200, grow: true },
    { key: 'kind', header: 'Kind', value: (b) => kindLabel(b.kind), width: 130 },
    {
      key: 'pay',
      header: 'Valuation basis',
      value: (b) => (b.pay === null ? '' : basisLabel(b.pay)),
      render: (b) => (b.pay === null ? <span className="muted">contract type</span> : basisLabel(b.pay)),
      width: 140,
    },
    // As wide as the longest method given: left empty, it keeps no room from the figures.
    { key: 'mom', header: 'Method of measurement', value: (b) => b.methodOfMeasurement, width: 110, fit: true },
    { key: 'rule', header: 'BOQ ID rule', value: (b) => rulePattern(b.rule), width: 96 },
    { key: 'items', header: 'Items', value: (b) => b.items, width: 60, fit: true, align: 'right' },
    { key: 'amount', header: 'Amount', value: (b) => formatMoney(b.amount), width: 120, fit: true, align: 'right' },
  ];

  return (
    <div className="bills-window">
      {(writable || renumberable) && (
        <div className="screen-toolbar bills-toolbar" role="toolbar" aria-label="Bills">
          {writable && (
            <>
              <button type="button" className="btn btn-primary" onClick={() => open({ kind: 'new' })}>
                New bill
              </button>
              <button type="button" className="btn" disabled={!selected} onClick={() => selected && open({ kind: 'edit', bill: selected })}>
                Edit
              </button>
              <button type="button" className="btn" aria-label="Move up" disabled={!selected} onClick={() => selected && void store.run((v) => api.moveBill(selected.id, v, -1))}>
                ↑
              </button>
              <button type="button" className="btn" aria-label="Move down" disabled={!selected} onClick={() => selected && void store.run((v) => api.moveBill(selected.id, v, 1))}>
                ↓
              </button>
            </>
          )}
          {renumberable && (
            <button type="button" className="btn" disabled={!selected} onClick={() => selected && void store.runRefsPatch((v) => api.renumberBill(projectId, v, selected.id))}>
              Renumber BOQ IDs
            </button>
          )}
          {writable && (
            <button type="button" className="btn" disabled={!selected} onClick={() => {
                if (!selected) return;
                store.setError('');
                setDeleting(selected);
              }}>
              Delete
            </button>
          )}
          <span className="toolbar-spacer" />
          <SaveIndicator state={store.save} />
        </div>
      )}
      <ErrorText text={editing ? '' : store.error} />
      <div className="bills-grid">
        <DataGrid
          label="Bills"
          columns={columns}
          rows={view.bills}
          rowKey={(b) => b.id}
          selected={selectedId}
          onSelect={(key) => setSelectedId(Number(key))}
          onActivate={writable ? (b) => open({ kind: 'edit', bill: b }) : undefined}
          empty={`No bills yet.${writable ? ' Use New bill, or import a BOQ from Excel in the BOQ workspace.' : ''}`}
          footer={{
            name: `Original contract ${view.totals.fromBaseline ? '(contract baseline)' : ''}`.trim(),
            amount: formatMoney(view.totals.original),
          }}
        />
      </div>
      {editing && (
        <BillDialog
          title={editing.kind === 'new' ? 'New bill' : 'Edit bill'}
          initial={editing.kind === 'new' ? newBillInput(view.bills.length) : billInputOf(editing.bill)}
          error={store.error}
          onSave={(bill) =>
            editing.kind === 'new' ? store.run((v) => api.createBill(projectId, v, bill)) : store.run((v) => api.updateBill(editing.bill.id, v, bill))
          }
          onClose={() => setEditing(null)}
        />
      )}
      {deleting && <DeleteBill store={store} bill={deleting} onClose={() => setDeleting(null)} />}
      <ConflictDialog store={store} />
    </div>
  );
}

function DeleteBill({ store, bill, onClose }: { store: BoqStore; bill: BillRow; onClose: () => void }) {
  const remove = async () => {
    const ok = await store.run((v) => api.deleteBill(bill.id, v));
    if (ok) onClose();
  };
  return (
    <FormDialog title="Delete bill" onClose={onClose} width={440} confirm="Delete" danger="boq-btn-danger" onConfirm={remove}>
      <p>
        Delete bill {bill.no} — {bill.name}? Only empty bills can be deleted.
      </p>
      <ErrorText text={store.error} />
    </FormDialog>
  );
}
