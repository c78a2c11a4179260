// The contract and cut-off calendar of the open project: contract type and
// dates, payment terms and the cut-off rule with its exceptions.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import type { Terms } from '../../api/projects';
import { useApp } from '../../app/AppContext';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { SelectField, TextField } from '../../components/Field';
import { CONTRACT_TYPE_LABELS } from '../../subsystems/valuation/paymentLabels';
import { usePeriodsView } from '../../app/usePeriodsView';

const TITLE = 'Contract and cut-off calendar';
const DEFAULT_CUTOFF_DAY = 25;

/** The typed day as a whole number, or null for a blank or a text that is not one (the core then asks for the day). */
export function dayNumber(text: string): number | null {
  const t = text.trim();
  return /^\d{1,2}$/.test(t) ? Number(t) : null;
}

export function TermsDialog({ onClose }: { onClose: () => void }) {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) {
    return (
      <Dialog title={TITLE} onClose={onClose} actions={<button type="button" className="btn" onClick={onClose}>Close</button>}>
        <p>Open a project first.</p>
      </Dialog>
    );
  }
  return <TermsForm projectId={openProjects[0].id} onClose={onClose} />;
}

type Text = 'form' | 'methodOfMeasurement' | 'retentionPct' | 'retentionLimitPct' | 'vatPct' | 'advancePct' | 'recoveryPct' | 'mosPct';
type Count = 'ipaDays' | 'ipcDays' | 'payDays' | 'dlpDays';
type DateKey = 'signed' | 'start' | 'completion';

function TermsForm({ projectId, onClose }: { projectId: number; onClose: () => void }) {
  const { canWrite } = useApp();
  const writable = canWrite('projects');
  const store = usePeriodsView(projectId);
  const [terms, setTerms] = useState<Terms | null>(null);
  const [loadError, setLoadError] = useState('');
  const [regular, setRegular] = useState('');
  const [moved, setMoved] = useState('');
  // The day as typed: a fixed-day rule without a stored day starts on the 25th, and that shown day is what is saved.
  const [dayText, setDayText] = useState(String(DEFAULT_CUTOFF_DAY));

  const load = useCallback(async () => {
    try {
      const r = await api.getTerms(projectId);
      if (r.status === 'ok') {
        setTerms(r.data);
        setDayText(String(r.data.cutoffDay ?? DEFAULT_CUTOFF_DAY));
      }
      else setLoadError(r.error.message);
    } catch (e) {
      setLoadError(errorText(e));
    }
  }, [projectId]);
  useEffect(() => {
    void load();
  }, [load]);

  const set = <K extends keyof Terms>(key: K, value: Terms[K]) => setTerms((t) => (t ? { ...t, [key]: value } : t));
  const save = async () => {
    if (!terms) return;
    const sent = terms.cutoffRule === 'day-n' ? { ...terms, cutoffDay: dayNumber(dayText) } : terms;
    let conflict = false;
    const r = await store.run(async (v) => {
      const result = await api.updateTerms(projectId, v, sent);
      conflict = result.status === 'error' && result.error.kind === 'conflict';
      return result;
    });
    // A refused save keeps what was typed; only another session's change brings the stored terms back.
    if (r !== undefined) onClose();
    else if (conflict) await load();
  };

  const text = (key: Text, label: string, extra: Record<string, string> = {}) => (
    <TextField label={label} value={terms ? terms[key] : ''} onChange={(v) => set(key, v)} disabled={!writable} {...extra} />
  );
  const count = (key: Count, label: string) => (
    <TextField label={label} type="number" value={terms ? String(terms[key]) : ''} onChange={(v) => set(key, Number(v) || 0)} disabled={!writable} />
  );
  const date = (key: DateKey, label: string) => (
    <TextField label={label} type="date" value={terms?.[key] ?? ''} onChange={(v) => set(key, v ? v : null)} disabled={!writable} />
  );

  return (
    <FormDialog title={TITLE} onClose={onClose} width={620} readOnly={!writable} disabled={!terms || !store.view} onConfirm={save}>
      {store.notice && <p className="pay-notice" role="alert">{store.notice}</p>}
      <ErrorText text={loadError || store.error} />
      {terms && (
        <div className="form-stack">
          <SelectField
            label="Contract type"
            value={terms.contractType}
            onChange={(v) => set('contractType', v)}
            options={CONTRACT_TYPE_LABELS.map(([value, label]) => ({ value, label }))}
            disabled={!writable}
          />
          {text('form', 'Form of contract', { placeholder: 'e.g. FIDIC Red Book 2017' })}
          {text('methodOfMeasurement', 'Method of measurement')}
          {date('signed', 'Signed')}
          {date('start', 'Start')}
          {date('completion', 'Completion')}
          <h4>Payment terms</h4>
          {text('retentionPct', 'Retention %')}
          {text('retentionLimitPct', 'Retention limit (% of contract)')}
          {text('vatPct', 'VAT %')}
          {text('advancePct', 'Advance (% of contract)')}
          {text('recoveryPct', 'Advance recovery (% of gross)')}
          {text('mosPct', 'Materials on site %')}
          {count('ipaDays', 'IPA due (days after cut-off)')}
          {count('ipcDays', 'IPC due (days after submission)')}
          {count('payDays', 'Payment due (days after certification)')}
          {count('dlpDays', 'Defects liability (days)')}
          <h4>Cut-off calendar</h4>
          <SelectField
            label="Cut-off rule"
            value={terms.cutoffRule}
            onChange={(v) => set('cutoffRule', v)}
            options={[
              { value: 'month-end', label: 'Last day of the month' },
              { value: 'day-n', label: 'A fixed day of the month' },
            ]}
            disabled={!writable}
          />
          {terms.cutoffRule === 'day-n' && (
            <TextField
              label="Day of the month"
              type="number"
              min={1}
              max={31}
              value={dayText}
              onChange={setDayText}
              disabled={!writable}
            />
          )}
          <p>Exceptions (a regular cut-off moved to another date):</p>
          <ul className="pay-exceptions">
            {terms.cutoffExceptions.map(([from, to], k) => (
              <li key={`${from}-${k}`}>
                {from} → {to}{' '}
                {writable && (
                  <button
                    type="button"
                    className="btn"
                    aria-label={`Remove ${from}`}
                    onClick={() => set('cutoffExceptions', terms.cutoffExceptions.filter((_, i) => i !== k))}
                  >
                    ×
                  </button>
                )}
              </li>
            ))}
          </ul>
          <TextField label="Regular cut-off" type="date" value={regular} onChange={setRegular} disabled={!writable} />
          <TextField label="Moved to" type="date" value={moved} onChange={setMoved} disabled={!writable} />
          <button
            type="button"
            className="btn"
            disabled={!writable || !regular || !moved}
            onClick={() => {
              set('cutoffExceptions', [...terms.cutoffExceptions, [regular, moved]]);
              setRegular('');
              setMoved('');
            }}
          >
            Add exception
          </button>
        </div>
      )}
    </FormDialog>
  );
}
