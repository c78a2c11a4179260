// The right panel of an application: its certificate lines on both bases, the
// values typed for it (each saved when its field is left changed), its dates
// and its bill totals.
import { useEffect, useId, useState } from 'react';
import type { PeriodDetail, PeriodValues } from '../../api/periods';
import { formatMoney } from '../../components/decimalText';
import { BANDED_LINES, LINE_ROWS } from '../../subsystems/valuation/paymentLabels';

interface Props {
  detail: PeriodDetail;
  writable: boolean;
  onSave: (values: Partial<PeriodValues>) => void;
}

function ValueField({ label, value, enabled, hint, type, onSave }: { label: string; value: string; enabled: boolean; hint?: string; type?: string; onSave: (v: string) => void }) {
  const id = useId();
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <div className="field pay-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type={type ?? 'text'}
        value={text}
        disabled={!enabled}
        spellCheck={false}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (text !== value) onSave(text);
        }}
      />
      {hint && <p className="field-hint">{hint}</p>}
    </div>
  );
}

const dash = (v: string | null | undefined) => (v ? v : '—');

export function CertificatePanel({ detail, writable, onSave }: Props) {
  const s = detail.summary;
  const draft = s.status === 'draft';
  const submitted = s.status === 'submitted';
  return (
    <aside className="pay-panel" aria-label="Certificate">
      <table className="plain-table pay-lines" aria-label="Certificate lines">
        <thead>
          <tr>
            <th />
            <th />
            <th className="num">Applied</th>
            <th className="num">Certified</th>
          </tr>
        </thead>
        <tbody>
          {LINE_ROWS.map((l) => (
            <tr key={l.key} className={`${BANDED_LINES.has(l.key) ? 'is-banded' : ''} ${l.key === 'j' ? 'is-bold' : ''}`}>
              <th scope="row">{l.letter}</th>
              <td>{l.label}</td>
              <td className="num">{formatMoney(detail.applied[l.key])}</td>
              <td className="num">{draft ? '—' : formatMoney(detail.certified[l.key])}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {!s.histOnly && (
        <div className="pay-values">
          <ValueField label="Materials on site (applied)" value={detail.mos} enabled={writable && draft} onSave={(v) => onSave({ mos: v })} />
          <ValueField label="Materials on site (certified)" value={detail.mosAppr ?? ''} enabled={writable && submitted} onSave={(v) => onSave({ mosAppr: v })} />
          <ValueField
            label="Other deductions to date"
            value={detail.ded ?? ''}
            enabled={writable && (draft || submitted)}
            hint="Empty = carried forward"
            onSave={(v) => onSave({ ded: v })}
          />
          <ValueField label="Cut-off" type="date" value={s.cutoff} enabled={writable && draft} onSave={(v) => onSave({ cutoff: v })} />
        </div>
      )}
      <ValueField label="IPC reference" value={s.ipcRef} enabled={writable} onSave={(v) => onSave({ ipcRef: v })} />
      <dl className="pay-dates">
        <dt>IPA due</dt>
        <dd>{dash(s.ipaDue)}</dd>
        <dt>Submitted</dt>
        <dd>{dash(s.submittedAt)}</dd>
        <dt>IPC due</dt>
        <dd>{dash(s.ipcDue)}</dd>
        <dt>Certified</dt>
        <dd>{dash(s.certifiedAt)}</dd>
        <dt>Payment due</dt>
        <dd>{dash(s.payDue)}</dd>
        <dt>Paid</dt>
        <dd>
          {formatMoney(s.paid)} (outstanding {formatMoney(s.outstanding)})
        </dd>
        <dt>Original contract</dt>
        <dd>{formatMoney(detail.originalSum)}</dd>
      </dl>
      <h4>By bill (to date)</h4>
      <table className="plain-table" aria-label="By bill (to date)">
        <tbody>
          {detail.bills.map((b) => (
            <tr key={b.billId}>
              <td>
                {b.no} {b.name}
              </td>
              <td className="num">{formatMoney(b.applied)}</td>
              <td className="num">{formatMoney(b.certified)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </aside>
  );
}
