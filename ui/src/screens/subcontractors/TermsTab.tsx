// The terms of a new or stored subcontract.
import { useEffect, useState } from 'react';
import { api } from '../../api/generated/api';
import type { Subcontractor, SubcontractInput, SubcontractRow } from '../../api/subcontracts';
import { SelectField, TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import { optionsOf } from '../../components/statusLabels';
import { memberLabel, type RunChange } from './logic';

interface Props {
  projectId: number;
  terms: SubcontractInput;
  row: SubcontractRow | null;
  hasCertificates: boolean;
  pool: Subcontractor[];
  writable: boolean;
  run: RunChange;
  onSaved: (id: number) => void;
  onDeleted: () => void;
}

const PCTS: [keyof SubcontractInput, string][] = [
  ['retentionPct', 'Retention %'],
  ['retentionLimitPct', 'Retention limit % of value'],
  ['advancePct', 'Advance %'],
  ['recoveryPct', 'Advance recovery %'],
  ['vatPct', 'VAT %'],
  ['mosPct', 'Materials on site %'],
];

export function TermsTab({ projectId, terms, row, hasCertificates, pool, writable, run, onSaved, onDeleted }: Props) {
  const [form, setForm] = useState(terms);
  useEffect(() => setForm(terms), [terms]);
  const set = <K extends keyof SubcontractInput>(key: K, value: SubcontractInput[K]) => setForm((f) => ({ ...f, [key]: value }));
  const save = async () => {
    const id = await run((v) => api.saveSubcontract(projectId, v, form));
    if (id !== null) onSaved(id);
  };
  const remove = async () => {
    if (!row) return;
    if ((await run((v) => api.deleteSubcontract(row.id, v))) !== null) onDeleted();
  };
  const disabled = !writable;
  return (
    <div className="sc-terms">
      <div className="sc-form">
        <TextField label="Subcontract ref." value={form.ref} onChange={(v) => set('ref', v)} disabled={disabled} />
        <SelectField
          label="Subcontractor"
          value={String(form.subcontractorId || '')}
          onChange={(v) => set('subcontractorId', Number(v) || 0)}
          disabled={disabled}
          options={[{ value: '', label: 'Choose from the pool…' }, ...pool.map((m) => ({ value: String(m.id), label: memberLabel(m) }))]}
        />
        <SelectField
          label="Status"
          value={form.status}
          onChange={(v) => set('status', v)}
          disabled={disabled}
          options={optionsOf('subcontract')}
        />
        <TextField label="Package" value={form.package} onChange={(v) => set('package', v)} disabled={disabled} />
        <TextField
          label="Subcontract value"
          hint="Blank = sum of the lines"
          value={form.value ?? ''}
          onChange={(v) => set('value', v.trim() === '' ? null : v)}
          disabled={disabled}
        />
        <TextField
          label="Payment days"
          value={String(form.payDays)}
          onChange={(v) => set('payDays', Number.parseInt(v, 10) || 0)}
          disabled={disabled}
        />
        {PCTS.map(([key, label]) => (
          <TextField key={key} label={label} value={String(form[key] ?? '')} onChange={(v) => set(key, v as never)} disabled={disabled} />
        ))}
      </div>
      {writable && (
        <button type="button" className="btn btn-primary" onClick={() => void save()}>
          {row ? 'Save terms' : 'Create subcontract'}
        </button>
      )}
      {row && (
        <p className="sc-figures">
          Lines value: {formatMoney(row.linesValue)} · Advance paid: {formatMoney(row.advancePaid)} · Paid to date: {formatMoney(row.paid)}
          {writable && !hasCertificates && (
            <>
              {' '}
              <button type="button" className="btn" onClick={() => void remove()}>
                Delete subcontract
              </button>
            </>
          )}
        </p>
      )}
    </div>
  );
}
