// Measurement sheets and inspection requests of the open project: the two
// lists, the IR form, the sheet editor with its dimension lines, and the
// upload of an IR log workbook.
import { useEffect, useMemo, useState } from 'react';
import { openDialog } from '../../api/bridge';
import { onCommand } from '../../api/bus';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { ImportCount, Ir, Sheet } from '../../api/site';
import { useApp } from '../../app/AppContext';
import { useBoqItems } from '../../app/useBoqItems';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatNumber } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { labelOf } from '../../components/statusLabels';
import { IrDialog, SheetDialog } from './dialogs';
import { itemLabel, measurableItems, nextNumber } from './logic';
import '../../styles/site.css';

export function MeasurementWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="measurements" />;
  return <MeasurementScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

interface Records {
  irs: Ir[];
  sheets: Sheet[];
}

export const IR_LOG_HINT = 'Columns: IR no, BOQ ID, Location, Qty, Status, Date, Approved date.';

function MeasurementScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('measurement');
  const data = useProjectData<Records>(projectId, async (id) => {
    const [irs, sheets] = await Promise.all([api.listIrs(id), api.listSheets(id)]);
    return { irs: unwrapResult(irs), sheets: unwrapResult(sheets) };
  });
  const items = useBoqItems('measurement', projectId);
  const [editingIr, setEditingIr] = useState<Ir | null>(null);
  const [editingSheet, setEditingSheet] = useState<Sheet | null>(null);
  const [deleting, setDeleting] = useState<{ kind: 'ir' | 'sheet'; id: number; no: string } | null>(null);
  const [imported, setImported] = useState('');

  const byId = useMemo(() => new Map(items.map((i) => [i.id, i])), [items]);
  const measurable = useMemo(() => measurableItems(items), [items]);
  const irs = data.data?.irs ?? [];
  const sheets = data.data?.sheets ?? [];
  const irNo = useMemo(() => new Map(irs.map((ir) => [ir.id, ir.no])), [irs]);

  const newIr = () =>
    setEditingIr({
      id: null,
      no: nextNumber('IR-', irs.length),
      itemId: null,
      location: '',
      qty: '0',
      status: 'submitted',
      date: localDateText(),
      approvedDate: null,
      remarks: '',
    });

  const newSheet = () => {
    if (measurable.length === 0) return;
    setEditingSheet({
      id: null,
      no: nextNumber('MS-', sheets.length),
      itemId: measurable[0].id,
      location: '',
      dims: [],
      qty: '0',
      status: 'draft',
      date: localDateText(),
      irId: null,
    });
  };

  const uploadLog = async () => {
    const path = await openDialog({ title: 'Upload IR log', filters: [{ name: 'Excel workbook', extensions: ['xlsx', 'xls'] }] });
    if (!path) return;
    const got: { counts?: ImportCount } = {};
    setImported('');
    const done = await data.change(async (v) => {
      const result = await api.importIrs(projectId, v, path);
      if (result.status === 'ok') got.counts = result.data;
      return result;
    });
    if (done && got.counts) setImported(`IR log imported: ${got.counts.added} added, ${got.counts.updated} updated.`);
  };

  useEffect(() => onCommand((name) => name === 'refresh' && void data.reload(), 'measurement'), [data.reload]);

  const irColumns: Column<Ir>[] = [
    { key: 'no', header: 'IR no.', width: 100, value: (r) => r.no },
    { key: 'date', header: 'Date', width: 116, value: (r) => r.date },
    { key: 'item', header: 'BOQ item', width: 220, grow: true, value: (r) => (r.itemId == null ? '' : itemLabel(byId.get(r.itemId))) },
    { key: 'location', header: 'Location', width: 140, value: (r) => r.location },
    { key: 'qty', header: 'Qty', width: 100, align: 'right', value: (r) => r.qty, render: (r) => formatNumber(r.qty) },
    { key: 'status', header: 'Status', width: 100, value: (r) => labelOf('ir', r.status) },
    { key: 'approved', header: 'Approved', width: 116, value: (r) => r.approvedDate ?? '' },
    { key: 'remarks', header: 'Remarks', width: 160, value: (r) => r.remarks },
  ];
  if (writable) irColumns.push(deleteColumn((r: Ir) => setDeleting({ kind: 'ir', id: r.id!, no: r.no })));

  const sheetColumns: Column<Sheet>[] = [
    { key: 'no', header: 'Sheet no.', width: 100, value: (r) => r.no },
    { key: 'date', header: 'Date', width: 116, value: (r) => r.date },
    { key: 'item', header: 'BOQ item', width: 220, grow: true, value: (r) => itemLabel(byId.get(r.itemId)) },
    { key: 'location', header: 'Location', width: 140, value: (r) => r.location },
    { key: 'lines', header: 'Lines', width: 70, align: 'right', value: (r) => r.dims.length },
    { key: 'qty', header: 'Qty', width: 110, align: 'right', value: (r) => r.qty, render: (r) => formatNumber(r.qty) },
    { key: 'status', header: 'Status', width: 100, value: (r) => labelOf('sheet', r.status) },
    { key: 'ir', header: 'IR', width: 100, value: (r) => (r.irId === null ? '' : (irNo.get(r.irId) ?? '')) },
  ];
  if (writable) sheetColumns.push(deleteColumn((r: Sheet) => setDeleting({ kind: 'sheet', id: r.id!, no: r.no })));

  const dialogOpen = editingIr !== null || editingSheet !== null;

  return (
    <div className="site-window">
      {writable && (
        <div className="screen-toolbar" role="toolbar" aria-label="Measurement">
          <button type="button" className="btn btn-primary" onClick={newIr}>
            New IR
          </button>
          <button type="button" className="btn" disabled={measurable.length === 0} onClick={newSheet}>
            New sheet
          </button>
          <button type="button" className="btn" onClick={() => void uploadLog()}>
            Upload IR log…
          </button>
          <span className="muted">{IR_LOG_HINT}</span>
        </div>
      )}
      {imported && <p role="status">{imported}</p>}
      <ErrorText text={dialogOpen || deleting ? '' : data.error} />
      <h3 className="site-heading">Inspection requests</h3>
      <DataGrid
        label="Inspection requests"
        columns={irColumns}
        rows={irs}
        rowKey={(r) => r.id ?? 0}
        onActivate={writable ? (r) => setEditingIr({ ...r }) : undefined}
        empty="No inspection requests yet."
      />
      <h3 className="site-heading">Measurement sheets</h3>
      <DataGrid
        label="Measurement sheets"
        columns={sheetColumns}
        rows={sheets}
        rowKey={(r) => r.id ?? 0}
        onActivate={writable ? (r) => setEditingSheet({ ...r }) : undefined}
        empty="No measurement sheets yet."
      />
      <p className="muted">Approved sheets (or sheets whose IR is approved) feed ⟲ from PMS/IR in Payment applications.</p>
      {editingIr && (
        <IrDialog
          initial={editingIr}
          items={items}
          error={data.error}
          onClose={() => setEditingIr(null)}
          onSave={async (ir) => {
            if (await data.change((v) => api.saveIr(projectId, v, ir))) setEditingIr(null);
          }}
        />
      )}
      {editingSheet && (
        <SheetDialog
          initial={editingSheet}
          items={measurable}
          irs={irs}
          error={data.error}
          onClose={() => setEditingSheet(null)}
          onSave={async (sheet) => {
            if (await data.change((v) => api.saveSheet(projectId, v, sheet))) setEditingSheet(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDelete
          title={deleting.kind === 'ir' ? 'Delete IR' : 'Delete sheet'}
          message={`Delete ${deleting.no}?`}
          onClose={() => setDeleting(null)}
          onConfirm={() => void data.change((v) => (deleting.kind === 'ir' ? api.deleteIr(deleting.id, v) : api.deleteSheet(deleting.id, v)))}
        />
      )}
    </div>
  );
}

function deleteColumn<Row>(onDelete: (row: Row) => void): Column<Row> {
  return {
    key: 'delete',
    header: '',
    width: 80,
    value: () => null,
    render: (r) => (
      <button
        type="button"
        className="btn btn-small"
        onClick={(e) => {
          e.stopPropagation();
          onDelete(r);
        }}
      >
        Delete
      </button>
    ),
  };
}
