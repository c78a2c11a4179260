// The payments of a subcontract: advances, interim payments and retention releases.
import { useState } from 'react';
import { api } from '../../api/generated/api';
import type { ScPayment, SubcontractDetail } from '../../api/subcontracts';
import { DataGrid } from '../../components/DataGrid';
import { Dialog } from '../../components/Dialog';
import { SelectField, TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import { PAYMENT_TYPES, localToday, type RunChange } from './logic';

export function PaymentsTab({ detail, writable, run }: { detail: SubcontractDetail; writable: boolean; run: RunChange }) {
  const [editing, setEditing] = useState<ScPayment | null>(null);
  const certNo = (id?: number | null) => detail.certificates.find((c) => c.id === id)?.no;
  const addPayment = () => {
    const certified = detail.certificates.filter((c) => c.status === 'certified');
    setEditing({ id: null, type: 'interim', date: localToday(), amount: '', certId: certified.length ? certified[certified.length - 1].id : null, ref: '' });
  };
  return (
    <div className="sc-tab">
      <div className="sc-buttons">
        {writable && (
          <button type="button" className="btn" onClick={addPayment}>
            Add payment
          </button>
        )}
        <span className="sc-right">Retention held: {formatMoney(detail.row.retentionHeld)}</span>
      </div>
      <DataGrid<ScPayment>
        label="Payments"
        rows={detail.payments}
        rowKey={(p) => p.id ?? 0}
        empty="No payments yet. The advance is recovered only once it has been paid."
        columns={[
          { key: 'date', header: 'Date', value: (p) => p.date, width: 90 },
          { key: 'type', header: 'Type', value: (p) => PAYMENT_TYPES[p.type] ?? p.type, width: 120 },
          { key: 'cert', header: 'Certificate', value: (p) => (certNo(p.certId) ? `No. ${certNo(p.certId)}` : ''), width: 90 },
          { key: 'ref', header: 'Reference', value: (p) => p.ref, width: 120, grow: true },
          { key: 'amount', header: 'Amount', value: (p) => p.amount, width: 90, align: 'right', render: (p) => formatMoney(p.amount) },
          ...(writable
            ? [
                {
                  key: 'delete',
                  header: '',
                  value: () => '',
                  width: 70,
                  render: (p: ScPayment) => (
                    <button type="button" className="btn" onClick={() => void run((v) => api.deleteScPayment(p.id ?? 0, v))}>
                      Delete
                    </button>
                  ),
                },
              ]
            : []),
        ]}
      />
      {editing && <PaymentDialog payment={editing} detail={detail} onClose={() => setEditing(null)} save={(p) => run((v) => api.saveScPayment(detail.row.id, v, p))} />}
    </div>
  );
}

function PaymentDialog({ payment, detail, onClose, save }: { payment: ScPayment; detail: SubcontractDetail; onClose: () => void; save: (p: ScPayment) => Promise<number | null> }) {
  const [form, setForm] = useState(payment);
  const set = <K extends keyof ScPayment>(key: K, value: ScPayment[K]) => setForm((f) => ({ ...f, [key]: value }));
  const payable = detail.certificates.filter((c) => c.status === 'certified' || c.status === 'paid');
  return (
    <Dialog
      title="Payment"
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={async () => {
              if ((await save(form)) !== null) onClose();
            }}
          >
            Save
          </button>
        </>
      }
    >
      <div className="form-stack">
        <SelectField
          label="Type"
          value={form.type}
          onChange={(v) => set('type', v)}
          options={[
            { value: 'interim', label: 'Interim payment' },
            { value: 'advance', label: 'Advance payment' },
            { value: 'retention', label: 'Retention release' },
          ]}
        />
        <TextField label="Date" type="date" value={form.date} onChange={(v) => set('date', v)} />
        {form.type === 'interim' && (
          <SelectField
            label="Certificate"
            value={form.certId === null ? '' : String(form.certId)}
            onChange={(v) => set('certId', v ? Number(v) : null)}
            options={[{ value: '', label: 'Choose…' }, ...payable.map((c) => ({ value: String(c.id), label: `No. ${c.no} — due ${formatMoney(c.due)}, paid ${formatMoney(c.paid)}` }))]}
          />
        )}
        <TextField label="Amount" value={form.amount} onChange={(v) => set('amount', v)} autoFocusFirst />
        <TextField label="Reference" value={form.ref} onChange={(v) => set('ref', v)} />
      </div>
    </Dialog>
  );
}
