// The variations of the open project: the list with its counts by status, the
// selected variation's detail with its lines and total, the header and line
// dialogs, the status actions, and the register workbook.
import { useCallback, useEffect, useState } from 'react';
import { onCommand } from '../../api/bus';
import { saveDialog } from '../../api/bridge';
import { exportedText } from '../../components/exported';
import type { VariationDetail, VariationHeader, VariationRow, VoLineInput } from '../../api/change';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney, formatNumber } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { labelOf } from '../../components/statusLabels';
import { useBoqChoices } from '../../app/useBoqItems';
import { ApproveDialog, HeaderDialog, LineDialog } from './dialogs';
import { ACTION_LABELS, actionsFor, integrationText, isEditable, keptSelection, modeLabel, rateText, registerFileName, statusCounts, type VariationAction } from './logic';
import '../../styles/change.css';

export function VariationsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="variations" />;
  const project = openProjects[0];
  return <VariationsScreen key={project.id} projectId={project.id} code={project.code} />;
}

type Dialogs =
  | { kind: 'header'; header: VariationHeader; readOnly: boolean }
  | { kind: 'line'; line: VoLineInput; readOnly: boolean }
  | { kind: 'approve' }
  | { kind: 'delete' }
  | { kind: 'deleteLine'; id: number; description: string }
  | null;

const COLUMNS: Column<VariationRow>[] = [
  { key: 'ref', header: 'VO ref.', value: (r) => r.ref, width: 110 },
  { key: 'title', header: 'Title', value: (r) => r.title, width: 260, grow: true },
  { key: 'date', header: 'Date', value: (r) => r.date, width: 110 },
  { key: 'status', header: 'Status', value: (r) => labelOf('variation', r.status), width: 100 },
  { key: 'age', header: 'Age (days)', value: (r) => r.ageDays, width: 100, align: 'right' },
  { key: 'lines', header: 'Lines', value: (r) => r.lines, width: 70, align: 'right' },
  { key: 'amount', header: 'Amount', value: (r) => r.amount, render: (r) => formatMoney(r.amount), width: 140, align: 'right' },
];

function VariationsScreen({ projectId, code }: { projectId: number; code: string }) {
  const { canWrite } = useApp();
  const writable = canWrite('variations');
  const data = useProjectData<VariationRow[]>(projectId, async (id) => unwrapResult(await api.listVariations(id)));
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [detail, setDetail] = useState<VariationDetail | null>(null);
  const [dialog, setDialog] = useState<Dialogs>(null);
  const [ownError, setOwnError] = useState('');
  const [exported, setExported] = useState('');
  const boq = useBoqChoices('variations', projectId, dialog?.kind === 'header' || dialog?.kind === 'line');
  const rows = data.data ?? [];
  const selection = keptSelection(rows, selectedId);

  // The detail follows the selection and every reload of the list.
  useEffect(() => {
    let current = true;
    if (selection === null) {
      setDetail(null);
      return;
    }
    void (async () => {
      try {
        const next = unwrapResult(await api.getVariation(selection));
        if (current) setDetail(next);
      } catch (e) {
        if (!current) return;
        setDetail(null);
        setOwnError(errorText(e));
      }
    })();
    return () => {
      current = false;
    };
  }, [selection, data.data]);

  const { reload } = data;
  useEffect(() => onCommand((name) => name === 'refresh' && void reload(), 'variations'), [reload]);

  const exportRegister = useCallback(async () => {
    const path = await saveDialog({ defaultPath: registerFileName(code), filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] });
    if (!path) return;
    try {
      unwrapResult(await api.exportVoRegister(projectId, path));
      setOwnError('');
      setExported(exportedText(path));
    } catch (e) {
      setOwnError(errorText(e));
    }
  }, [code, projectId]);

  const shown = detail && detail.row.id === selection ? detail : null;
  const close = () => setDialog(null);

  const transition = async (action: VariationAction, on: string | null = null) => {
    if (!shown) return false;
    setOwnError('');
    return data.change((v) => api.transitionVo(shown.row.id, v, action, on));
  };

  const saveHeader = async (header: VariationHeader) => {
    let id: number | null = null;
    const ok = await data.change(async (v) => {
      const r = await api.saveVariation(projectId, v, header);
      if (r.status === 'ok') id = r.data;
      return r;
    });
    if (!ok) return;
    close();
    if (id !== null) setSelectedId(id);
  };

  const newHeader = (): VariationHeader => ({ id: null, ref: '', title: '', reason: '', date: localDateText(), integration: 'separate', billId: null });

  return (
    <div className="change-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Variations">
        {writable && (
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'header', header: newHeader(), readOnly: false })}>
            New variation
          </button>
        )}
        <button type="button" className="btn" disabled={rows.length === 0} onClick={() => void exportRegister()}>
          Export register…
        </button>
        <span className="vo-counts" aria-label="Variations by status">
          {statusCounts(rows).map((c) => (
            <span key={c}>{c}</span>
          ))}
        </span>
      </div>
      <ErrorText text={dialog ? '' : data.error || ownError} />
      {exported && <p className="muted" role="status">{exported}</p>}
      {data.data && rows.length === 0 ? (
        <p className="window-note">No variations yet.</p>
      ) : (
        <div className="vo-list">
          <DataGrid label="Variations" columns={COLUMNS} rows={rows} rowKey={(r) => r.id} selected={selection} onSelect={(k) => setSelectedId(Number(k))} />
        </div>
      )}
      <section className="vo-detail" aria-label="Variation">
        {shown ? (
          <Detail
            detail={shown}
            writable={writable}
            onAction={(action) => {
              if (action === 'approve') setDialog({ kind: 'approve' });
              else if (action === 'delete') setDialog({ kind: 'delete' });
              else void transition(action);
            }}
            onHeader={() => {
              const r = shown.row;
              setDialog({
                kind: 'header',
                header: { id: r.id, ref: r.ref, title: r.title, reason: r.reason, date: r.date, integration: r.integration, billId: r.billId },
                readOnly: !isEditable(r.status),
              });
            }}
            onLine={(line) => setDialog({ kind: 'line', line, readOnly: !isEditable(shown.row.status) })}
            onDeleteLine={(id, description) => setDialog({ kind: 'deleteLine', id, description })}
          />
        ) : (
          <p className="window-note">Select a variation to see its lines.</p>
        )}
      </section>
      {dialog?.kind === 'header' && (
        <HeaderDialog initial={dialog.header} readOnly={dialog.readOnly} bills={boq.bills} error={data.error} onClose={close} onSave={saveHeader} />
      )}
      {dialog?.kind === 'line' && shown && (
        <LineDialog
          initial={dialog.line}
          readOnly={dialog.readOnly}
          items={boq.items}
          error={data.error}
          onClose={close}
          onSave={async (line) => {
            if (await data.change((v) => api.saveVoLine(shown.row.id, v, line))) close();
          }}
        />
      )}
      {dialog?.kind === 'approve' && shown && (
        <ApproveDialog
          reference={shown.row.ref}
          error={data.error}
          onClose={close}
          onApprove={async (on) => {
            if (await transition('approve', on)) close();
          }}
        />
      )}
      {dialog?.kind === 'delete' && shown && (
        <ConfirmDelete title="Delete variation" message={`Delete ${shown.row.ref}?`} onClose={close} onConfirm={() => void transition('delete')} />
      )}
      {dialog?.kind === 'deleteLine' && (
        <ConfirmDelete
          title="Delete line"
          message={dialog.description ? `Delete the line "${dialog.description}"?` : 'Delete this line?'}
          onClose={close}
          onConfirm={() => void data.change((v) => api.deleteVoLine(dialog.id, v))}
        />
      )}
    </div>
  );
}

function Detail({
  detail,
  writable,
  onAction,
  onHeader,
  onLine,
  onDeleteLine,
}: {
  detail: VariationDetail;
  writable: boolean;
  onAction: (action: VariationAction) => void;
  onHeader: () => void;
  onLine: (line: VoLineInput) => void;
  onDeleteLine: (id: number, description: string) => void;
}) {
  const { row, lines } = detail;
  const editable = writable && isEditable(row.status);
  return (
    <>
      <h2 className="vo-title">
        {row.ref} — {row.title}
      </h2>
      <p className="vo-status">
        <span className={`pill vo-status-${row.status}`}>{labelOf('variation', row.status)}</span>
        {row.approvedDate && <span className="vo-approved">approved {row.approvedDate}</span>}
      </p>
      {row.reason && <p className="vo-reason">{row.reason}</p>}
      <p className="muted">{integrationText(row.integration)}</p>
      {writable && (
        <div className="screen-toolbar" role="toolbar" aria-label="Variation actions">
          {actionsFor(row.status).map((a) => (
            <button key={a} type="button" className={a === 'approve' || a === 'submit' ? 'btn btn-primary' : 'btn'} onClick={() => onAction(a)}>
              {ACTION_LABELS[a]}
            </button>
          ))}
          <button type="button" className="btn" onClick={onHeader}>
            {editable ? 'Edit header…' : 'View header…'}
          </button>
          {editable && (
            <button
              type="button"
              className="btn"
              onClick={() => onLine({ id: null, boqItemId: null, description: '', unit: '', qty: '0', rate: '0', mode: 'add' })}
            >
              Add line
            </button>
          )}
        </div>
      )}
      <table className="change-table" aria-label="Lines">
        <thead>
          <tr>
            <th>Type</th>
            <th>Item</th>
            <th className="change-wrap">Description</th>
            <th>Unit</th>
            <th className="num">Qty</th>
            <th className="num">Rate</th>
            <th className="num">Amount</th>
            {writable && <th />}
          </tr>
        </thead>
        <tbody>
          {lines.map((l, i) => (
            <tr key={l.id ?? `new-${i}`}>
              <td>{modeLabel(l.mode)}</td>
              <td>{l.itemRef ?? ''}</td>
              <td className="change-wrap">{l.description}</td>
              <td>{l.unit}</td>
              <td className="num">{formatNumber(l.qty)}</td>
              <td className="num">{rateText(l)}</td>
              <td className="num">{formatMoney(l.amount)}</td>
              {writable && (
                <td>
                  <button
                    type="button"
                    className="btn btn-small"
                    onClick={() => onLine({ id: l.id, boqItemId: l.boqItemId, description: l.description, unit: l.unit, qty: l.qty, rate: l.rate, mode: l.mode })}
                  >
                    {editable ? 'Edit' : 'View'}
                  </button>
                  {editable && l.id !== null && (
                    <button type="button" className="btn btn-small" onClick={() => onDeleteLine(l.id!, l.description)}>
                      Delete
                    </button>
                  )}
                </td>
              )}
            </tr>
          ))}
          <tr className="change-total">
            <td colSpan={6}>Total</td>
            <td className="num">{formatMoney(row.amount)}</td>
            {writable && <td />}
          </tr>
        </tbody>
      </table>
    </>
  );
}
