// The cost report of the open project at a cut-off, by bill (with budgets)
// or by cost category: budget, commitments, actual cost, forecast final and
// variance per line, then the total.
import { useEffect, useRef, useState } from 'react';
import type { CostReportView, CostRow } from '../../api/control';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { cutoffArg, isNegative } from '../../subsystems/control/cvrFigures';
import '../../styles/control.css';

export function CostReportWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="cost report" />;
  return <CostReportScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

export const COST_REPORT_NOTE =
  'Committed = the commitments register (matched on cost code to a bill number or a cost category). Forecast final = the larger of budget, committed and actual; variance = budget − forecast (negative = overrun).';

const TEMPLATES: { value: string; label: string }[] = [
  { value: 'bill', label: 'By bill (with budget)' },
  { value: 'category', label: 'By cost category' },
];

const money = (text: string | null) => (text === null ? '—' : formatMoney(text));

function Line({ row, total }: { row: CostRow; total?: boolean }) {
  return (
    <tr className={total ? 'control-total' : undefined}>
      <td>{row.label}</td>
      <td className="num">{money(row.budget)}</td>
      <td className="num">{money(row.committed)}</td>
      <td className="num">{money(row.actual)}</td>
      <td className="num">{money(row.forecast)}</td>
      <td className={`num${isNegative(row.variance) ? ' negative' : ''}`}>{money(row.variance)}</td>
      <td className="num">{row.spentPct ?? '—'}</td>
    </tr>
  );
}

function CostReportScreen({ projectId }: { projectId: number }) {
  const [cutoff, setCutoff] = useState(() => localDateText());
  const [group, setGroup] = useState('bill');
  const data = useProjectData<CostReportView>(projectId, async (id) =>
    unwrapResult(await api.getCostReport(id, cutoffArg(cutoff), group)),
  );
  const { reload } = data;
  const opened = useRef(false);
  useEffect(() => {
    if (!opened.current) {
      opened.current = true;
      return;
    }
    void reload();
  }, [cutoff, group, reload]);

  const view = data.data;
  return (
    <div className="control-window">
      <div className="control-toolbar" role="toolbar" aria-label="Cost report">
        <label>
          <span>Cut-off</span>
          <input type="date" value={cutoff} onChange={(e) => setCutoff(e.target.value)} />
        </label>
        <label>
          <span>Template</span>
          <select value={group} onChange={(e) => setGroup(e.target.value)}>
            {TEMPLATES.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <ErrorText text={data.error} />
      <div className="table-frame">
      <table className="control-table" aria-label="Cost report">
        <thead>
          <tr>
            <th>{(view?.group ?? group) === 'category' ? 'Category' : 'Bill'}</th>
            <th className="num">Budget</th>
            <th className="num">Committed</th>
            <th className="num">Actual to date</th>
            <th className="num">Forecast final</th>
            <th className="num">Variance</th>
            <th className="num">Spent %</th>
          </tr>
        </thead>
        <tbody>
          {view?.rows.map((r, i) => <Line key={`${i}-${r.label}`} row={r} />)}
          {view && <Line row={view.total} total />}
        </tbody>
      </table>
      </div>
      <p className="control-note">{COST_REPORT_NOTE}</p>
    </div>
  );
}
