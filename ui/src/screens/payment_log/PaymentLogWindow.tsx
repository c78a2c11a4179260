// The payment log of the open project: per application what is due, paid and
// outstanding, its payments, recording and deleting payments, and past
// certificates of a project taken over mid-way.
import { useCallback, useEffect, useState } from 'react';
import { onCommand } from '../../api/bus';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import type { Payment, PeriodSummary } from '../../api/periods';
import { useApp } from '../../app/AppContext';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { SelectField, TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { StatusBadge } from '../../subsystems/valuation/paymentLabels';
import { usePeriodsView, type PeriodsStore } from '../../app/usePeriodsView';
import '../../styles/payments.css';

export function PaymentLogWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="payment log" />;
  return <PaymentLog key={openProjects[0].id} projectId={openProjects[0].id} />;
}

function PaymentLog({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('payment_log');
  const store = usePeriodsView(projectId);
  const [payments, setPayments] = useState<Payment[]>([]);
  const [paying, setPaying] = useState<PeriodSummary | null>(null);
  const [deleting, setDeleting] = useState<Payment | null>(null);
  const [adding, setAdding] = useState(false);

  const loadPayments = useCallback(async () => {
    try {
      const r = await api.listPayments(projectId);
      if (r.status === 'ok') setPayments(r.data);
      else store.setError(r.error.message);
    } catch (e) {
      store.setError(errorText(e));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId]);
  useEffect(() => {
    void loadPayments();
  }, [loadPayments, store.view]);
  useEffect(() => onCommand((name) => name === 'refresh' && void store.reload(), 'payment_log'), [store]);

  if (!store.view) return store.error ? <ErrorText text={store.error} /> : <p className="window-note">Loading…</p>;
  return (
    <div className="pay-log">
      {writable && (
        <div className="screen-toolbar" role="toolbar" aria-label="Payment log">
          <button type="button" className="btn" onClick={() => setAdding(true)}>
            Add past certificate…
          </button>
          <span className="muted">Record payments against certified applications; part payments are allowed.</span>
        </div>
      )}
      {store.notice && <p className="pay-notice" role="alert">{store.notice}</p>}
      <ErrorText text={paying || deleting || adding ? '' : store.error} />
      {store.view.periods.map((p) => (
        <section key={p.id} className="pay-section" aria-label={`IPC ${p.no}`}>
          <header>
            <strong>IPC {p.no}</strong> <StatusBadge status={p.status} /> cut-off {p.cutoff}
            {p.submittedAt && <> · submitted {p.submittedAt}</>}
            {p.certifiedAt && <> · certified {p.certifiedAt}</>}
            {p.payDue && (
              <>
                {' · '}
                <span className={p.overdue.includes('payment') ? 'pay-overdue' : ''}>payment due {p.payDue}</span>
              </>
            )}
            {p.daysToPay !== null && <> · paid after {p.daysToPay} days</>}
          </header>
          <p>
            Due {p.certified === null ? '—' : formatMoney(p.certified)} · paid {formatMoney(p.paid)} · outstanding {formatMoney(p.outstanding)}
            {writable && (p.status === 'certified' || p.status === 'paid') && (
              <>
                {' '}
                <button type="button" className="btn" onClick={() => setPaying(p)}>
                  + Payment
                </button>
              </>
            )}
          </p>
          <table className="pay-table" aria-label={`Payments of IPC ${p.no}`}>
            <tbody>
              {payments
                .filter((x) => x.periodId === p.id)
                .map((x) => (
                  <tr key={x.id}>
                    <td>{x.date}</td>
                    <td>{x.reference}</td>
                    <td className="num">{formatMoney(x.amount)}</td>
                    {writable && (
                      <td>
                        <button type="button" className="btn" onClick={() => setDeleting(x)}>
                          Delete
                        </button>
                      </td>
                    )}
                  </tr>
                ))}
            </tbody>
          </table>
        </section>
      ))}
      {paying && <PaymentDialog period={paying} store={store} onClose={() => setPaying(null)} />}
      {deleting && (
        <Dialog
          title="Delete payment"
          onClose={() => setDeleting(null)}
          actions={
            <>
              <button type="button" className="btn" onClick={() => setDeleting(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn btn-primary"
                onClick={async () => {
                  const r = await store.run((v) => api.deletePayment(deleting.id, v));
                  if (r !== undefined) setDeleting(null);
                }}
              >
                Delete
              </button>
            </>
          }
        >
          <p>
            Delete the payment of {formatMoney(deleting.amount)} on {deleting.date}?
          </p>
          <ErrorText text={store.error} />
        </Dialog>
      )}
      {adding && <PastCertificateDialog projectId={projectId} store={store} onClose={() => setAdding(false)} />}
    </div>
  );
}

function PaymentDialog({ period, store, onClose }: { period: PeriodSummary; store: PeriodsStore; onClose: () => void }) {
  const [date, setDate] = useState(localDateText());
  const [amount, setAmount] = useState(period.outstanding);
  const [reference, setReference] = useState('');
  const record = async () => {
    const r = await store.run((v) => api.addPayment(period.id, v, date, amount, reference));
    if (r !== undefined) onClose();
  };
  return (
    <FormDialog title="Record a payment" onClose={onClose} confirm="Record" onConfirm={record}>
      <div className="form-stack">
        <TextField label="Date" type="date" value={date} onChange={setDate} autoFocusFirst />
        <TextField label="Amount" value={amount} onChange={setAmount} />
        <TextField label="Reference" value={reference} onChange={setReference} />
        <ErrorText text={store.error} />
      </div>
    </FormDialog>
  );
}

const AMOUNTS: [keyof HistForm, string][] = [
  ['wd', 'Work done (A)'],
  ['vo', 'Variations'],
  ['claims', 'Claims'],
  ['mos', 'Materials on site (C)'],
  ['gross', 'Gross (D)'],
  ['ret', 'Retention (E)'],
  ['adv', 'Advance recovered (F)'],
  ['ded', 'Other deductions (K)'],
  ['net', 'Net to date (optional)'],
  ['vat', 'VAT this certificate (optional)'],
];
type HistForm = { wd: string; vo: string; claims: string; mos: string; gross: string; ret: string; adv: string; ded: string; net: string; vat: string };

function PastCertificateDialog({ projectId, store, onClose }: { projectId: number; store: PeriodsStore; onClose: () => void }) {
  const [cutoff, setCutoff] = useState('');
  const [certifiedAt, setCertifiedAt] = useState('');
  const [status, setStatus] = useState('paid');
  const [ipcRef, setIpcRef] = useState('');
  const [hist, setHist] = useState<HistForm>({ wd: '0', vo: '0', claims: '0', mos: '0', gross: '0', ret: '0', adv: '0', ded: '0', net: '', vat: '' });
  const [failed, setFailed] = useState(false);
  const add = async () => {
    const sent = { ...hist, net: hist.net.trim() ? hist.net : null, vat: hist.vat.trim() ? hist.vat : null };
    const r = await store.run((v) => api.addHistoryPeriod(projectId, v, cutoff, status, certifiedAt.trim() ? certifiedAt : null, ipcRef, sent));
    if (r !== undefined) onClose();
    else setFailed(true);
  };
  return (
    <FormDialog title="Add a past certificate" onClose={onClose} width={560} confirm="Add" onConfirm={add}>
      <div className="form-stack">
        <p className="muted">
          For a project taken over mid-way: enter the certified totals of each past certificate in order. Later applications continue from them.
        </p>
        <TextField label="Cut-off" type="date" value={cutoff} onChange={setCutoff} autoFocusFirst />
        <TextField label="Certified on" type="date" value={certifiedAt} onChange={setCertifiedAt} />
        <SelectField
          label="Status"
          value={status}
          onChange={setStatus}
          options={[
            { value: 'paid', label: 'Paid' },
            { value: 'certified', label: 'Certified' },
          ]}
        />
        <TextField label="IPC reference" value={ipcRef} onChange={setIpcRef} />
        {AMOUNTS.map(([key, label]) => (
          <TextField key={key} label={label} value={hist[key]} onChange={(v) => setHist((h) => ({ ...h, [key]: v }))} />
        ))}
        <ErrorText text={store.error} />
        {failed && store.error && <p className="field-hint">Check the values (see the message above).</p>}
      </div>
    </FormDialog>
  );
}
