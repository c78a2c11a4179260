// The IPA / IPC calendar of the open project: each application's due dates,
// the dates each step happened and its amounts, with a total row in exact cents.
import { useEffect, useState } from 'react';
import { saveDialog } from '../../api/bridge';
import { broadcastCommand, onCommand } from '../../api/bus';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import type { PeriodSummary, PeriodsView } from '../../api/periods';
import { useApp } from '../../app/AppContext';
import { ErrorText } from '../../components/ErrorText';
import { exportedText } from '../../components/exported';
import { NeedsProject } from '../../components/NeedsProject';
import { calendarTotals } from '../../subsystems/valuation/calendarTotals';
import { formatMoney } from '../../components/decimalText';
import { labelOf } from '../../components/statusLabels';
import { EXCEL_FILTER, withXlsx } from '../../subsystems/valuation/paymentLabels';
import { usePeriodsView } from '../../app/usePeriodsView';
import '../../styles/payments.css';

const OVERDUE_LABELS: Record<string, string> = { ipa: 'IPA overdue', ipc: 'IPC overdue', payment: 'Payment overdue' };

/** The header line of the calendar from the terms and the next cut-off. */
export function calendarLine(view: PeriodsView): string {
  const t = view.terms;
  const rule = t.cutoffRule === 'day-n' ? `on day ${t.cutoffDay ?? 25}` : 'at month end';
  return (
    `Cut-off ${rule} · IPA due ${t.ipaDays} days after cut-off · IPC due ${t.ipcDays} days after submission · ` +
    `payment due ${t.payDays} days after certification · next cut-off ${view.nextCutoff}`
  );
}

export function IpcCalendarWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="IPA / IPC calendar" />;
  return <Calendar key={openProjects[0].id} projectId={openProjects[0].id} code={openProjects[0].code} />;
}

function Calendar({ projectId, code }: { projectId: number; code: string }) {
  const { openWindow } = useApp();
  const store = usePeriodsView(projectId);
  const [exported, setExported] = useState('');
  useEffect(() => onCommand((name) => name === 'refresh' && void store.reload(), 'ipc_calendar'), [store]);
  if (!store.view) return store.error ? <ErrorText text={store.error} /> : <p className="window-note">Loading…</p>;
  const view = store.view;
  const totals = calendarTotals(view.periods);
  const due = (p: PeriodSummary, kind: string, text: string | null) => <td className={p.overdue.includes(kind) ? 'pay-overdue' : ''}>{text ?? ''}</td>;
  const exportCalendar = async () => {
    try {
      const chosen = await saveDialog({ defaultPath: `${code} IPA-IPC calendar.xlsx`, filters: [EXCEL_FILTER] });
      if (!chosen) return;
      const path = withXlsx(chosen);
      if ((await store.run(() => api.exportCalendarExcel(projectId, path))) !== undefined) setExported(exportedText(path));
    } catch (e) {
      store.setError(errorText(e));
    }
  };
  return (
    <div className="pay-calendar">
      <div className="screen-toolbar" role="toolbar" aria-label="Calendar">
        <span>{calendarLine(view)}</span>
        <span className="toolbar-spacer" />
        <button type="button" className="btn" onClick={() => broadcastCommand('terms')}>
          Contract &amp; cut-off…
        </button>
        <button type="button" className="btn" onClick={() => void exportCalendar()}>
          Export to Excel
        </button>
      </div>
      <ErrorText text={store.error} />
      {exported && <p className="pay-message" role="status">{exported}</p>}
      {view.periods.length === 0 ? (
        <p className="window-note">No payment applications yet.</p>
      ) : (
        <table className="pay-table" aria-label="IPA / IPC calendar">
          <thead>
            <tr>
              {['IPC', 'Cut-off', 'Status', 'IPA due', 'Submitted', 'IPC due', 'Certified', 'Payment due', 'Paid on'].map((h) => (
                <th key={h}>{h}</th>
              ))}
              {['Applied', 'Certified', 'Paid', 'Outstanding'].map((h, k) => (
                <th key={`${h}${k}`} className="num">
                  {h}
                </th>
              ))}
              <th />
            </tr>
          </thead>
          <tbody>
            {view.periods.map((p) => (
              <tr key={p.id} onDoubleClick={() => openWindow('payment_applications')}>
                <td>{p.no}</td>
                <td>{p.cutoff}</td>
                <td>{labelOf('period', p.status)}</td>
                {due(p, 'ipa', p.ipaDue)}
                <td>{p.submittedAt ?? ''}</td>
                {due(p, 'ipc', p.ipcDue)}
                <td>{p.certifiedAt ?? ''}</td>
                {due(p, 'payment', p.payDue)}
                <td>{p.paidAt ?? ''}</td>
                <td className="num">{formatMoney(p.applied)}</td>
                <td className="num">{formatMoney(p.certified)}</td>
                <td className="num">{formatMoney(p.paid)}</td>
                <td className="num">{formatMoney(p.outstanding)}</td>
                <td className="pay-overdue">{p.overdue.map((o) => OVERDUE_LABELS[o]).join(', ')}</td>
              </tr>
            ))}
            <tr className="is-total">
              <td colSpan={9}>Total</td>
              <td className="num">{formatMoney(totals.applied)}</td>
              <td className="num">{formatMoney(totals.certified)}</td>
              <td className="num">{formatMoney(totals.paid)}</td>
              <td className="num">{formatMoney(totals.outstanding)}</td>
              <td />
            </tr>
          </tbody>
        </table>
      )}
    </div>
  );
}
