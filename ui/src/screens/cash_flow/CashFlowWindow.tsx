// The cash-flow window of the open project (read only): the planned gross of
// the time distribution turned into receipts under the payment terms, beside
// the certified gross and the payments to date.
import { unwrapResult } from '../../api/client';
import type { CashFlowView } from '../../api/curves';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { LineChart } from '../../components/LineChart';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { cashFlowHeader } from '../../subsystems/schedule/curveLogic';
import '../../styles/curves.css';

export function CashFlowWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="cash flow" />;
  const project = openProjects[0];
  return <CashFlowScreen key={project.id} projectId={project.id} />;
}

const HEADS = ['Month', 'Gross', 'Retention', 'Advance recovery', 'Net', 'VAT', 'Advance', 'Receipts', 'Cum. gross', 'Cum. receipts',
  'Certified to date', 'Paid to date'];

function CashFlowScreen({ projectId }: { projectId: number }) {
  const data = useProjectData<CashFlowView>(projectId, async (id) => unwrapResult(await api.getCashFlow(id)));
  const view = data.data;
  return (
    <div className="curves-window">
      {view && (
        <div className="screen-toolbar" role="toolbar" aria-label="Cash flow">
          <span>{cashFlowHeader(view, formatMoney)}</span>
        </div>
      )}
      <ErrorText text={data.error} />
      {view && (
        <LineChart
          label="Cash flow"
          months={view.rows.map((r) => r.month)}
          series={[
            { name: 'Planned gross (cumulative)', values: view.rows.map((r) => r.cumGross), colour: '#1f5fa8' },
            { name: 'Planned receipts (cumulative)', values: view.rows.map((r) => r.cumReceipts), colour: '#2e8b57' },
            { name: 'Certified gross', values: view.rows.map((r) => r.certifiedCum), colour: '#d2691e' },
            { name: 'Paid', values: view.rows.map((r) => r.paidCum), colour: '#6a3d9a', dashed: true },
          ]}
        />
      )}
      {view && view.rows.length === 0 && <p className="window-note">No planned value yet: set the time distribution (bill curves) first.</p>}
      {view && view.rows.length > 0 && (
        <div className="curves-scroll">
          <table className="curves-table" aria-label="Cash flow by month">
            <thead>
              <tr>
                {HEADS.map((h, i) => (
                  <th key={h} className={i === 0 ? '' : 'num'}>
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {view.rows.map((r) => (
                <tr key={r.month}>
                  <td>{r.month}</td>
                  {[r.gross, r.retention, r.recovery, r.net, r.vat, r.advance, r.receipts, r.cumGross, r.cumReceipts, r.certifiedCum, r.paidCum].map(
                    (v, i) => (
                      <td key={HEADS[i + 1]} className="num">
                        {formatMoney(v)}
                      </td>
                    ),
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <p className="muted">
        Planned gross follows the time distribution. Retention (up to its limit) and advance recovery (up to the advance) are deducted; VAT
        is added; receipts arrive after the payment lag. The advance is received in the first month.
      </p>
    </div>
  );
}
