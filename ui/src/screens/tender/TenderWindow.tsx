// The tender estimate of the open project: the tender-wide overheads, risk and
// profit, each bill's own percentages, the amounts as the core computed them,
// and the adjudication workbook.
import { useEffect, useState } from 'react';
import { saveDialog } from '../../api/bridge';
import { onCommand } from '../../api/bus';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { TenderBill, TenderView } from '../../api/pricing';
import { useApp } from '../../app/AppContext';
import { canWriteFor } from '../../app/access';
import { useProjectData } from '../../app/useProjectData';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { NOTE, adjudicationFileName, forget, markupArgs, rowTexts, typed, type BillTexts, type PctField } from './logic';
import './tender.css';

export function TenderWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="tender estimate" />;
  return <TenderScreen key={openProjects[0].id} projectId={openProjects[0].id} code={openProjects[0].code} />;
}

const PCT_HEADS: [PctField, string][] = [
  ['overheadsPct', 'OH %'],
  ['riskPct', 'Risk %'],
  ['profitPct', 'Profit %'],
];

function TenderScreen({ projectId, code }: { projectId: number; code: string }) {
  const { session } = useApp();
  const writable = canWriteFor(session, 'tender');
  const [pending, setPending] = useState<Map<number, BillTexts>>(new Map());
  const [exportError, setExportError] = useState('');
  const data = useProjectData<TenderView>(projectId, async (id) => unwrapResult(await api.getTender(id)));
  const { reload } = data;
  useEffect(() => onCommand((name) => name === 'refresh' && void reload(), 'tender'), [reload]);

  const view = data.data;

  const saveBill = async (bill: TenderBill) => {
    if (bill.billId === null) return;
    const billId = bill.billId;
    setExportError('');
    const [oh, risk, profit] = markupArgs(rowTexts(pending, bill));
    // A failed save keeps the row as typed, so nothing typed is lost.
    if (await data.change((v) => api.saveTenderMarkup(projectId, v, billId, oh, risk, profit))) setPending((p) => forget(p, billId));
  };

  const exportWorkbook = async () => {
    setExportError('');
    try {
      const path = await saveDialog({ defaultPath: adjudicationFileName(code), filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] });
      if (!path) return;
      unwrapResult(await api.exportAdjudication(projectId, path));
    } catch (e) {
      setExportError(errorText(e));
    }
  };

  const columns: Column<TenderBill>[] = [
    { key: 'label', header: 'Bill', width: 90, grow: true, value: (b) => b.label },
    { key: 'direct', header: 'Direct cost', width: 96, fit: true, align: 'right', value: (b) => b.direct, render: (b) => formatMoney(b.direct) },
    ...PCT_HEADS.map(([field, header]): Column<TenderBill> => ({
      key: field,
      header,
      width: 58,
      value: (b) => b[field],
      render: (b) => (
        <input
          className="tender-pct"
          aria-label={`${header} of ${b.label}`}
          placeholder={view?.[field] ?? ''}
          disabled={!writable}
          value={rowTexts(pending, b)[field]}
          onChange={(e) => setPending((p) => typed(p, b, field, e.target.value))}
          onKeyDown={(e) => e.stopPropagation()}
        />
      ),
    })),
    // A row's Save takes its own column beside the percentages it saves, so
    // it lies over no figure and stays in view while they are typed; the
    // column is as wide as the button, so showing it moves nothing.
    {
      key: 'save',
      header: '',
      width: 92,
      fit: true,
      value: () => null,
      render: (b) =>
        writable && b.billId !== null && pending.has(b.billId) ? (
          <button type="button" className="btn btn-small btn-primary" aria-label={`Save ${b.label}`} onClick={() => void saveBill(b)}>
            Save
          </button>
        ) : null,
    },
    { key: 'overheads', header: 'Overheads', width: 76, fit: true, align: 'right', value: (b) => b.overheads, render: (b) => formatMoney(b.overheads) },
    { key: 'risk', header: 'Risk', width: 76, fit: true, align: 'right', value: (b) => b.risk, render: (b) => formatMoney(b.risk) },
    { key: 'profit', header: 'Profit', width: 76, fit: true, align: 'right', value: (b) => b.profit, render: (b) => formatMoney(b.profit) },
    { key: 'total', header: 'Tender', width: 96, fit: true, align: 'right', value: (b) => b.total, render: (b) => formatMoney(b.total) },
    { key: 'marginPct', header: 'Margin %', width: 60, fit: true, align: 'right', value: (b) => b.marginPct },
    { key: 'factor', header: 'Factor', width: 60, fit: true, align: 'right', value: (b) => b.factor },
  ];

  const total = view?.total;
  const footer = total && {
    label: total.label,
    direct: formatMoney(total.direct),
    overheads: formatMoney(total.overheads),
    risk: formatMoney(total.risk),
    profit: formatMoney(total.profit),
    total: formatMoney(total.total),
    marginPct: total.marginPct,
    factor: total.factor,
  };

  return (
    <div className="tender-window">
      {view && (
        <TenderToolbar
          key={`${view.overheadsPct}:${view.riskPct}:${view.profitPct}`}
          view={view}
          writable={writable}
          onSave={(oh, risk, profit) => {
            setExportError('');
            void data.change((v) => api.saveTender(projectId, v, oh, risk, profit, view.notes));
          }}
          onExport={() => void exportWorkbook()}
        />
      )}
      <ErrorText text={exportError || data.error} />
      {view && (
        <div className="tender-table">
          <DataGrid label="Tender" columns={columns} rows={view.bills} rowKey={(b) => b.billId ?? 0} empty="No bills yet." footer={footer || undefined} />
        </div>
      )}
      <p className="tender-note muted">{NOTE}</p>
    </div>
  );
}

interface ToolbarProps {
  view: TenderView;
  writable: boolean;
  onSave: (overheadsPct: string, riskPct: string, profitPct: string) => void;
  onExport: () => void;
}

function TenderToolbar({ view, writable, onSave, onExport }: ToolbarProps) {
  const [oh, setOh] = useState(view.overheadsPct);
  const [risk, setRisk] = useState(view.riskPct);
  const [profit, setProfit] = useState(view.profitPct);
  const changed = oh !== view.overheadsPct || risk !== view.riskPct || profit !== view.profitPct;
  const input = (label: string, value: string, set: (text: string) => void) => (
    <label className="tender-field">
      <span>{label}</span>
      <input value={value} disabled={!writable} onChange={(e) => set(e.target.value)} />
    </label>
  );
  return (
    <div className="screen-toolbar" role="toolbar" aria-label="Tender">
      {input('Head-office overheads %', oh, setOh)}
      {input('Risk %', risk, setRisk)}
      {input('Profit %', profit, setProfit)}
      {writable && changed && (
        <button type="button" className="btn btn-primary" onClick={() => onSave(oh, risk, profit)}>
          Save
        </button>
      )}
      <span className="toolbar-spacer" />
      <button type="button" className="btn" onClick={onExport}>
        Export adjudication…
      </button>
    </div>
  );
}
