// The cost-value reconciliation of the open project at a cut-off: per bill
// the applied and certified value, the cost to date, the margin and the
// forecast at completion, then the line of costs without an item and the total.
import { useEffect, useRef, useState } from 'react';
import type { CvrRow, CvrView } from '../../api/control';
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

export function CvrWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="cost value reconciliation" />;
  return <CvrScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

type Column = { key: keyof CvrRow; label: string; kind: 'money' | 'pct'; signed?: boolean };

const COLUMNS: Column[] = [
  { key: 'applied', label: 'Applied', kind: 'money' },
  { key: 'value', label: 'Certified value', kind: 'money' },
  { key: 'cost', label: 'Cost to date', kind: 'money' },
  { key: 'margin', label: 'Margin', kind: 'money', signed: true },
  { key: 'marginPct', label: 'Margin %', kind: 'pct', signed: true },
  { key: 'budget', label: 'Budget', kind: 'money' },
  { key: 'finalValue', label: 'Final value', kind: 'money' },
  { key: 'costToComplete', label: 'Cost to complete', kind: 'money' },
  { key: 'forecastCost', label: 'Forecast cost', kind: 'money' },
  { key: 'forecastMargin', label: 'Forecast margin', kind: 'money', signed: true },
  { key: 'forecastMarginPct', label: 'Forecast %', kind: 'pct', signed: true },
];

export const CVR_NOTE =
  'Value = certified (latest certified IPC at the cut-off); cost = approved and paid expenses to the cut-off. Cost to complete = budget − cost; without a budget, the cost is extrapolated at the same cost / value ratio over the remaining value.';

function Line({ row, total }: { row: CvrRow; total?: boolean }) {
  return (
    <tr className={total ? 'control-total' : undefined}>
      <td>{row.label}</td>
      {COLUMNS.map((c) => {
        const text = row[c.key] as string | null;
        const shown = text === null ? '—' : c.kind === 'money' ? formatMoney(text) : text;
        return (
          <td key={c.key} className={`num${c.signed && isNegative(text) ? ' negative' : ''}`}>
            {shown}
          </td>
        );
      })}
    </tr>
  );
}

function CvrScreen({ projectId }: { projectId: number }) {
  const [cutoff, setCutoff] = useState(() => localDateText());
  const data = useProjectData<CvrView>(projectId, async (id) => unwrapResult(await api.getCvr(id, cutoffArg(cutoff))));
  const { reload } = data;
  const opened = useRef(false);
  useEffect(() => {
    // The first load is the data hook's own.
    if (!opened.current) {
      opened.current = true;
      return;
    }
    void reload();
  }, [cutoff, reload]);

  const view = data.data;
  return (
    <div className="control-window">
      <div className="control-toolbar" role="toolbar" aria-label="CVR">
        <label>
          <span>Cut-off</span>
          <input type="date" value={cutoff} onChange={(e) => setCutoff(e.target.value)} />
        </label>
        {view && <span className="control-source">Value from {view.valueSource ?? 'no certified IPC yet'}</span>}
      </div>
      <ErrorText text={data.error} />
      <div className="table-frame">
      <table className="control-table" aria-label="Cost value reconciliation">
        <thead>
          <tr>
            <th>Bill</th>
            {COLUMNS.map((c) => (
              <th key={c.key} className="num">
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {view?.rows.map((r, i) => <Line key={r.billId ?? `x${i}`} row={r} />)}
          {view && <Line row={view.total} total />}
        </tbody>
      </table>
      </div>
      <p className="control-note">{CVR_NOTE}</p>
    </div>
  );
}
