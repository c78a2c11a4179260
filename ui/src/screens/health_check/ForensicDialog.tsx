// "Forensic compare": two payment applications of the open project side by
// side, item by item, listing the items whose quantity or rate changed, on the
// certified or the applied figures, with the totals over every item.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { ForensicRow, ForensicView } from '../../api/audit';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { PeriodSummary } from '../../api/periods';
import { useApp } from '../../app/AppContext';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { CheckField, SelectField } from '../../components/Field';
import { VirtualGrid, type GridColumn } from '../../components/VirtualGrid';
import { formatMoney, formatNumber } from '../../components/decimalText';
import { isDecrease, proposedPair, rateText, totalLabel } from './forensic';
import './forensic.css';

export function ForensicDialog({ onClose }: { onClose: () => void }) {
  const { openProjects } = useApp();
  const close = (
    <button type="button" className="btn" onClick={onClose}>
      Close
    </button>
  );
  return (
    <Dialog title="Forensic compare" onClose={onClose} width={1180} actions={close}>
      {openProjects.length === 1 ? (
        <Compare projectId={openProjects[0].id} />
      ) : (
        <p className="window-note">Open a project from Projects (EPS) to compare its applications.</p>
      )}
    </Dialog>
  );
}

function columnsOf(view: ForensicView | null): GridColumn[] {
  const a = view?.labelA ?? 'A';
  const b = view?.labelB ?? 'B';
  return [
    { id: 'ref', label: 'Item', width: 90, pinned: true },
    // The columns add up to what the dialog holds at 1280 px, so the total row below stays whole.
    { id: 'description', label: 'Description', width: 210 },
    { id: 'qtyA', label: `Qty ${a}`, width: 120, align: 'right' },
    { id: 'qtyB', label: `Qty ${b}`, width: 120, align: 'right' },
    { id: 'qtyChange', label: 'Change', width: 90, align: 'right' },
    { id: 'rate', label: 'Rate', width: 120, align: 'right' },
    { id: 'valueA', label: `Value ${a}`, width: 130, align: 'right' },
    { id: 'valueB', label: `Value ${b}`, width: 130, align: 'right' },
    { id: 'valueChange', label: 'Value change', width: 110, align: 'right' },
  ];
}

function cellText(row: ForensicRow, id: string): string {
  switch (id) {
    case 'ref':
      return row.ref;
    case 'description':
      return row.description;
    case 'qtyA':
      return formatNumber(row.qtyA);
    case 'qtyB':
      return formatNumber(row.qtyB);
    case 'qtyChange':
      return formatNumber(row.qtyChange);
    case 'rate':
      return rateText(row);
    case 'valueA':
      return formatMoney(row.valueA);
    case 'valueB':
      return formatMoney(row.valueB);
    case 'valueChange':
      return formatMoney(row.valueChange);
  }
  return '';
}

function Compare({ projectId }: { projectId: number }) {
  const [periods, setPeriods] = useState<PeriodSummary[] | null>(null);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [certified, setCertified] = useState(false);
  const [view, setView] = useState<ForensicView | null>(null);
  const [error, setError] = useState('');
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const asked = useRef(0);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const list = unwrapResult(await api.listPeriods(projectId)).periods;
        if (!live) return;
        setPeriods(list);
        const pair = proposedPair(list);
        if (pair) {
          setFrom(String(pair.from));
          setTo(String(pair.to));
        }
      } catch (e) {
        if (live) setError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [projectId]);

  useEffect(() => {
    if (from === '' || to === '') return;
    const call = ++asked.current;
    (async () => {
      try {
        const next = unwrapResult(await api.forensicCompare(Number(from), Number(to), certified));
        if (call !== asked.current) return;
        setView(next);
        setError('');
      } catch (e) {
        if (call === asked.current) setError(errorText(e));
      }
    })();
  }, [from, to, certified]);

  const columns = useMemo(() => columnsOf(view), [view]);
  if (periods === null) return error ? <ErrorText text={error} /> : <p className="window-note">Loading…</p>;
  if (periods.length === 0) return <p className="window-note">No payment applications yet.</p>;
  const options = [...periods].sort((a, b) => a.no - b.no).map((p) => ({ value: String(p.id), label: `No. ${p.no} (${p.cutoff})` }));
  const widths = columns.map((c) => c.width);
  return (
    <div className="forensic-body">
      <div className="forensic-options">
        <SelectField label="From" value={from} onChange={setFrom} options={options} />
        <SelectField label="To" value={to} onChange={setTo} options={options} />
        <CheckField label="Certified quantities (otherwise applied)" checked={certified} onChange={setCertified} />
      </div>
      <ErrorText text={error} />
      {view && (
        <>
          <div className="forensic-grid">
            <VirtualGrid
              label="Forensic compare"
              columns={columns}
              rows={view.rows}
              rowKey={(r) => String(r.itemId)}
              selected={selected}
              onSelectionChange={(keys) => setSelected(new Set(keys))}
              renderCell={(r, c) => (
                <span className={`vgrid-text${c.id === 'valueChange' && isDecrease(r.valueChange) ? ' forensic-negative' : ''}`}>{cellText(r, c.id)}</span>
              )}
              empty="No item changed between the two applications."
            />
          </div>
          <div className="forensic-total" role="group" aria-label="Total">
            <span style={{ width: widths.slice(0, 6).reduce((s, w) => s + w, 0) }}>{totalLabel(view)}</span>
            <span className="is-right" style={{ width: widths[6] }}>
              {formatMoney(view.totalA)}
            </span>
            <span className="is-right" style={{ width: widths[7] }}>
              {formatMoney(view.totalB)}
            </span>
            <span className={`is-right${isDecrease(view.totalChange) ? ' forensic-negative' : ''}`} style={{ width: widths[8] }}>
              {formatMoney(view.totalChange)}
            </span>
          </div>
        </>
      )}
    </div>
  );
}
