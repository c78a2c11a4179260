// The payment applications of the open project: the list of applications, the
// selected one's item valuation (applied and certified quantities typed in the
// grid), its certificate lines and values, and the steps from draft to paid.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { saveDialog } from '../../api/bridge';
import { onCommand } from '../../api/bus';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import type { PeriodDetail, PeriodItem, PeriodSummary, PeriodValues, QtyEdit } from '../../api/periods';
import { useApp } from '../../app/AppContext';
import { ErrorText } from '../../components/ErrorText';
import { exportedText } from '../../components/exported';
import { VirtualGrid, type GridColumn } from '../../components/VirtualGrid';
import { formatMoney, formatNumber, formatRate, subtractDecimal } from '../../components/decimalText';
import { EditQueue } from '../../components/editQueue';
import { TextEditor } from '../../components/editors';
import { ConfirmDialog, StartDialog, TransitionDialog } from './dialogs';
import { EXCEL_FILTER, QUANTITY_CONFLICT, StatusBadge, basisName, withXlsx } from '../../subsystems/valuation/paymentLabels';
import { CertificatePanel } from './CertificatePanel';
import { DRAFT_SOURCES, canEditQuantity, canStart, filteredItems, keptSelection, periodActions, quantityEdit, sameSlot, type QtyColumn } from './logic';
import { usePeriodsView, type PeriodsStore } from '../../app/usePeriodsView';
import '../../styles/payments.css';

export function PaymentApplicationsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <p className="window-note">Open a project from Projects (EPS) to see its payment applications.</p>;
  return <PaymentApplications key={openProjects[0].id} projectId={openProjects[0].id} code={openProjects[0].code} />;
}

type Dialogs = { kind: 'start' } | { kind: 'submit' } | { kind: 'certify' } | { kind: 'reopen' } | { kind: 'delete' } | null;

function PaymentApplications({ projectId, code }: { projectId: number; code: string }) {
  const { canWrite, session } = useApp();
  const writable = canWrite('payment_applications');
  const store = usePeriodsView(projectId);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [detail, setDetail] = useState<PeriodDetail | null>(null);
  const [dialog, setDialog] = useState<Dialogs>(null);
  const [message, setMessage] = useState('');
  const [filter, setFilter] = useState('');
  const [panelShown, setPanelShown] = useState(() => localStorage.getItem(PANEL_KEY) !== 'hidden');
  const togglePanel = () => {
    localStorage.setItem(PANEL_KEY, panelShown ? 'hidden' : 'shown');
    setPanelShown(!panelShown);
  };
  const periods = useMemo(() => store.view?.periods ?? [], [store.view]);
  const selection = keptSelection(periods, selectedId);

  const loadDetail = useCallback(async (id: number | null) => {
    if (id === null) {
      setDetail(null);
      return;
    }
    try {
      const r = await api.getPeriod(id);
      if (r.status === 'ok') setDetail(r.data);
      else store.setError(r.error.message);
    } catch (e) {
      store.setError(errorText(e));
    }
    // store.setError is stable
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    void loadDetail(selection);
  }, [selection, store.view, loadDetail]);

  const selectedRef = useRef<number | null>(selection);
  selectedRef.current = selection;
  const queue = useMemo(
    () =>
      new EditQueue<QtyEdit>(
        (edits) => {
          const id = selectedRef.current;
          if (id === null) return;
          void store.run((v) => api.setPeriodQuantities(id, v, edits), QUANTITY_CONFLICT);
        },
        undefined,
        undefined,
        sameSlot,
      ),
    // one queue per window
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  useEffect(() => () => queue.flush(), [queue]);

  const period = detail && detail.summary.id === selection ? detail.summary : null;
  const isLast = period !== null && periods[periods.length - 1]?.id === period.id;

  // A menu command sent while the window opens waits until the list and the selected application are in.
  const ready = store.view !== null && (selection === null || period !== null);

  const exportIpc = useCallback(async () => {
    const p = periods.find((x) => x.id === selectedRef.current);
    if (!p) return;
    try {
      const chosen = await saveDialog({ defaultPath: `${code} IPC ${p.no}.xlsx`, filters: [EXCEL_FILTER] });
      if (!chosen) return;
      const path = withXlsx(chosen);
      const done = await store.run(() => api.exportIpcExcel(p.id, path));
      if (done !== undefined) setMessage(exportedText(path));
    } catch (e) {
      store.setError(errorText(e));
    }
  }, [periods, code, store]);

  const runUpdate = useCallback(
    async (source: string) => {
      const id = selectedRef.current;
      if (id === null) return;
      const r = await store.run((v) => api.updateDraft(id, v, source));
      if (r && r.items === 0) setMessage('No items to update from this source.');
      else if (r) setMessage('');
    },
    [store],
  );

  useEffect(
    () =>
      onCommand((name) => {
        if (name === 'ipc:export') void exportIpc();
        else if (name === 'ipc:startNext' && writable) setDialog({ kind: 'start' });
        else if (name === 'refresh') void store.reload();
        else if (name === 'ipc:fromMeasurement' && writable && detail?.summary.status === 'draft') void runUpdate('measurement');
      }, 'payment_applications', ready),
    [exportIpc, runUpdate, writable, store, detail, ready],
  );

  if (!store.view) return store.error ? <ErrorText text={store.error} /> : <p className="window-note">Loading…</p>;
  const last = periods[periods.length - 1];
  const actions = period ? periodActions(period, writable, session?.isAdmin ?? false, isLast) : [];
  const saving = store.busy;

  return (
    <div className="pay-window">
      <aside className="pay-list" aria-label="Applications">
        <h3>Applications</h3>
        {canStart(periods, writable) && (
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'start' })}>
            + {last ? 'Next' : 'First'}
          </button>
        )}
        {periods.length === 0 && (
          <p className="muted">
            No applications yet. {writable ? 'Set the contract terms (Project → Contract and cut-off calendar), then start the first application.' : ''}
          </p>
        )}
        <ul>
          {[...periods].reverse().map((p) => (
            <li key={p.id}>
              <button type="button" className={p.id === selection ? 'pay-entry is-selected' : 'pay-entry'} aria-pressed={p.id === selection} onClick={() => setSelectedId(p.id)}>
                <strong>IPC {p.no}</strong> <StatusBadge status={p.status} />
                {p.histOnly && <span className="pay-tag">imported</span>}
                {p.overdue.length > 0 && <span className="pay-tag is-overdue">overdue</span>}
                <span className="pay-entry-line">
                  {p.cutoff} · {formatMoney(p.certified ?? p.applied)}
                </span>
              </button>
            </li>
          ))}
        </ul>
      </aside>
      <section className="pay-main">
        {store.notice && <p className="pay-notice" role="alert">{store.notice}</p>}
        <ErrorText text={dialog ? '' : store.error} />
        {message && <p className="pay-message" role="status">{message}</p>}
        {!period || !detail ? (
          <p className="window-note">{periods.length === 0 ? 'No payment applications yet.' : 'Select an application.'}</p>
        ) : (
          <>
            <div className="screen-toolbar pay-toolbar" role="toolbar" aria-label="Application">
              <strong>IPC {period.no}</strong> <StatusBadge status={period.status} /> <span>cut-off {period.cutoff}</span>
              {actions.includes('submit') && (
                <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'submit' })}>
                  Submit IPA
                </button>
              )}
              {actions.includes('timeRelated') && (
                <button type="button" className="btn" title="Set time-related items from elapsed time" onClick={() => void store.run((v) => api.applyTimeRelated(period.id, v))}>
                  ⟲ Time-related
                </button>
              )}
              {actions.includes('updates') &&
                DRAFT_SOURCES.map((s) => (
                  <button key={s.source} type="button" className="btn" title={s.tip} onClick={() => void runUpdate(s.source)}>
                    {s.label}
                  </button>
                ))}
              {actions.includes('certify') && (
                <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'certify' })}>
                  Certify (IPC)
                </button>
              )}
              {actions.includes('reopen') && (
                <button type="button" className="btn" onClick={() => setDialog({ kind: 'reopen' })}>
                  Reopen…
                </button>
              )}
              {actions.includes('delete') && (
                <button type="button" className="btn" onClick={() => setDialog({ kind: 'delete' })}>
                  Delete
                </button>
              )}
              <button type="button" className="btn" onClick={() => void exportIpc()}>
                Export to Excel
              </button>
              <span className="toolbar-spacer" />
              <span className="pay-save" role="status" aria-label="Save status">
                {saving ? 'Saving…' : '✓ Saved'}
              </span>
            </div>
            <div className="pay-grid-bar">
              {!period.histOnly && (
                <input
                  type="search"
                  className="pay-filter"
                  placeholder="Filter by BOQ ID or description"
                  aria-label="Filter items"
                  value={filter}
                  onChange={(e) => setFilter(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Escape') {
                      e.preventDefault();
                      setFilter('');
                    }
                  }}
                />
              )}
              <span className="toolbar-spacer" />
              <button type="button" className="btn btn-small" aria-pressed={panelShown} onClick={togglePanel}>
                Certificate panel
              </button>
            </div>
            <div className="pay-body">
              <div className="pay-grid">
                {period.histOnly ? (
                  <p className="window-note">Imported past certificate: only the certified totals are recorded (no item quantities).</p>
                ) : (
                  <ItemGrid detail={detail} filter={filter} period={period} writable={writable} onEdit={(e) => queue.push(e)} />
                )}
              </div>
              {panelShown && <CertificatePanel detail={detail} writable={writable} onSave={(values) => void saveValues(store, period.id, values)} />}
            </div>
          </>
        )}
      </section>
      {dialog?.kind === 'start' && (
        <StartDialog
          view={store.view}
          store={store}
          onStarted={(id) => {
            setSelectedId(id);
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {period && detail && (dialog?.kind === 'submit' || dialog?.kind === 'certify') && (
        <TransitionDialog action={dialog.kind} detail={detail} store={store} onClose={() => setDialog(null)} />
      )}
      {period && dialog?.kind === 'reopen' && (
        <ConfirmDialog
          title="Reopen"
          text={
            period.status === 'submitted'
              ? 'Return this application to draft? Certified quantities entered so far are reset to the applied ones on the next submission.'
              : 'Reopen this certificate for correction? This is recorded in the audit trail.'
          }
          button="Reopen"
          store={store}
          onConfirm={(v) => api.transitionPeriod(period.id, v, 'reopen', null)}
          onDone={() => setDialog(null)}
        />
      )}
      {period && dialog?.kind === 'delete' && (
        <ConfirmDialog
          title="Delete"
          text={`Delete IPC ${period.no}? Only the last application can be deleted.`}
          button="Delete"
          store={store}
          onConfirm={(v) => api.deletePeriod(period.id, v)}
          onDone={() => {
            setSelectedId(null);
            setDialog(null);
          }}
        />
      )}
    </div>
  );
}

/** Where the window keeps whether the certificate panel is shown. */
const PANEL_KEY = 'korvata.payments.panel';

async function saveValues(store: PeriodsStore, periodId: number, values: Partial<PeriodValues>) {
  const full: PeriodValues = { cutoff: null, mos: null, mosAppr: null, ded: null, ipcRef: null, notes: null, ...values };
  await store.run((v) => api.setPeriodValues(periodId, v, full));
}

interface GridProps {
  detail: PeriodDetail;
  /** The typed filter: only matching items and the summary rows above them are listed. */
  filter: string;
  period: PeriodSummary;
  writable: boolean;
  onEdit: (edit: QtyEdit) => void;
}

// The BOQ IDs and the figures are as wide as their widest text, so each shows whole.
const COLUMNS: GridColumn[] = [
  { id: 'ref', label: 'BOQ ID', width: 90, pinned: true, fit: true },
  { id: 'description', label: 'Description', width: 240 },
  { id: 'unit', label: 'Unit', width: 56 },
  { id: 'basis', label: 'Basis', width: 130 },
  { id: 'boqQty', label: 'BOQ qty', width: 96, align: 'right', fit: true },
  { id: 'rate', label: 'Rate', width: 96, align: 'right', fit: true },
  { id: 'prevSub', label: 'Applied prev.', width: 100, align: 'right', fit: true },
  { id: 'sub', label: 'Applied to date', width: 110, align: 'right', fit: true },
  { id: 'subThis', label: 'Applied this period', width: 120, align: 'right', fit: true },
  { id: 'subPct', label: '% complete', width: 96, align: 'right', fit: true },
  { id: 'subValue', label: 'Applied value', width: 110, align: 'right', fit: true },
  { id: 'prevAppr', label: 'Certified prev.', width: 104, align: 'right', fit: true },
  { id: 'appr', label: 'Certified to date', width: 116, align: 'right', fit: true },
  { id: 'apprPct', label: 'Certified %', width: 96, align: 'right', fit: true },
  { id: 'apprValue', label: 'Certified value', width: 116, align: 'right', fit: true },
  { id: 'flag', label: 'Check', width: 160 },
];
const VALUE_COLUMNS = new Set(['subValue', 'apprValue']);

/** The cell's text as shown (and as the editor starts). */
export function cellText(item: PeriodItem, column: string): string {
  if (item.isSummary && !VALUE_COLUMNS.has(column) && !['ref', 'description', 'unit'].includes(column)) return '';
  switch (column) {
    case 'ref':
      return item.ref;
    case 'description':
      return item.description;
    case 'unit':
      return item.unit;
    case 'basis':
      return basisName(item.basis);
    case 'boqQty':
      return formatNumber(item.boqQty);
    case 'rate':
      return formatRate(item.rate);
    case 'prevSub':
      return formatNumber(item.prevSub);
    case 'sub':
      return formatNumber(item.sub);
    case 'subThis':
      return formatNumber(subtractDecimal(item.sub, item.prevSub));
    case 'subPct':
      return item.subPct === null ? '' : `${item.subPct} %`;
    case 'subValue':
      return formatMoney(item.subValue);
    case 'prevAppr':
      return formatNumber(item.prevAppr);
    case 'appr':
      return formatNumber(item.appr);
    case 'apprPct':
      return item.apprPct === null ? '' : `${item.apprPct} %`;
    case 'apprValue':
      return formatMoney(item.apprValue);
    case 'flag':
      return item.flag ?? '';
    default:
      return '';
  }
}

const textOfCell = (item: PeriodItem, column: GridColumn) => cellText(item, column.id);

function editorStart(item: PeriodItem, column: string): string {
  switch (column) {
    case 'sub':
      return item.sub;
    case 'subThis':
      return subtractDecimal(item.sub, item.prevSub);
    case 'subPct':
      return item.subPct ?? '';
    case 'appr':
      return item.appr;
    case 'apprPct':
      return item.apprPct ?? '';
    case 'subValue':
      return item.subValue;
    case 'apprValue':
      return item.apprValue;
    default:
      return '';
  }
}

function ItemGrid({ detail, filter, period, writable, onEdit }: GridProps) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const deferredFilter = useDeferredValue(filter);
  const rows = useMemo(() => filteredItems(detail.items, deferredFilter), [detail.items, deferredFilter]);
  const depth = useMemo(() => {
    const parents = new Map(detail.items.map((i) => [i.itemId, i.parentId]));
    const of = (i: PeriodItem) => {
      let d = 0;
      for (let p = i.parentId; p !== null && p !== undefined && d < 31; p = parents.get(p) ?? null) d++;
      return d;
    };
    return new Map(detail.items.map((i) => [i.itemId, of(i)]));
  }, [detail.items]);
  return (
    <VirtualGrid<PeriodItem>
      label="Item valuation"
      columns={COLUMNS}
      rows={rows}
      rowKey={(i) => String(i.itemId)}
      cellText={textOfCell}
      renderCell={(i, c) => {
        const text = cellText(i, c.id);
        if (c.id === 'flag') return <span className="pay-flag">{text}</span>;
        if (c.id === 'description') return <span style={{ paddingLeft: `${(depth.get(i.itemId) ?? 0) * 12}px` }}>{text}</span>;
        return text;
      }}
      rowClassName={(i) => (i.isSummary ? 'pay-summary-row' : '')}
      selected={selected}
      onSelectionChange={(keys) => setSelected(new Set(keys))}
      canEdit={(i, c) => canEditQuantity(c.id, i, period, writable)}
      renderEditor={({ row, column, seed, finish }) => (
        <TextEditor initial={editorStart(row, column.id)} seed={seed} label={column.label} align="right" finish={finish} />
      )}
      onCommit={(i, c, value) => {
        const trimmed = value.trim();
        if (trimmed === editorStart(i, c.id)) return;
        onEdit(quantityEdit(c.id as QtyColumn, i.itemId, trimmed));
      }}
      empty={<p className="window-note">{detail.items.length > 0 ? 'No items match the filter.' : 'The BOQ has no items yet.'}</p>}
    />
  );
}
