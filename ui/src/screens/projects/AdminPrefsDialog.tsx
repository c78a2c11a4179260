import { useEffect, useRef, useState } from 'react';
import { api } from '../../api/generated/api';
import { unwrapResult } from '../../api/client';
import type { ProjectDefaults } from '../../api/projects';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { SelectField, TextField } from '../../components/Field';
import { useAction } from '../../components/useAction';
import './projects.css';

export const PRECEDENCE_LABELS: Record<string, string> = {
  contract: 'Contract',
  boq: 'BOQ',
  certificates: 'Certificates',
  cutoff: 'Cut-off calendar',
  baseline: 'Schedule baseline',
  updates: 'Schedule updates',
};

const PERCENTAGES: [keyof ProjectDefaults, string][] = [
  ['retentionPct', 'Retention'],
  ['retentionLimitPct', 'Retention limit'],
  ['advancePct', 'Advance'],
  ['recoveryPct', 'Recovery'],
  ['vatPct', 'VAT'],
  ['mosPct', 'Materials on site'],
];

const DAYS: [keyof ProjectDefaults, string][] = [
  ['dlpDays', 'Defects period (days)'],
  ['ipaDays', 'IPA due (days after cut-off)'],
  ['ipcDays', 'IPC due (days after submission)'],
  ['payDays', 'Payment due (days after certification)'],
];

/** A typed day count as the number it is sent as: anything else counts 0. */
export function dayCount(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? n : 0;
}

/** The terms every new project starts with; only administrators may save them. */
export function AdminPrefsDialog({ onClose }: { onClose: () => void }) {
  const [defaults, setDefaults] = useState<ProjectDefaults | null>(null);
  const [days, setDays] = useState<Record<string, string>>({});
  const [cutoffDay, setCutoffDay] = useState('');
  const [saved, setSaved] = useState(false);
  const action = useAction();
  const close = useRef(onClose);
  close.current = onClose;

  // Nothing shows until the record arrives; when it cannot be read the dialog stays hidden.
  useEffect(() => {
    let live = true;
    api.getProjectDefaults().then(
      (result) => {
        if (!live) return;
        if (result.status !== 'ok') return close.current();
        setDefaults(result.data);
        setDays(Object.fromEntries(DAYS.map(([key]) => [key, String(result.data[key])])));
        setCutoffDay(result.data.cutoffDay === null ? '' : String(result.data.cutoffDay));
      },
      () => live && close.current(),
    );
    return () => {
      live = false;
    };
  }, []);

  if (!defaults) return null;
  const set = (key: keyof ProjectDefaults) => (value: string) => setDefaults({ ...defaults, [key]: value });
  const swap = (i: number, j: number) => {
    const order = [...defaults.precedence];
    [order[i], order[j]] = [order[j], order[i]];
    setDefaults({ ...defaults, precedence: order });
  };

  const save = async () => {
    setSaved(false);
    const day = dayCount(cutoffDay);
    const record: ProjectDefaults = {
      ...defaults,
      ...Object.fromEntries(DAYS.map(([key]) => [key, dayCount(days[key] ?? '')])),
      cutoffDay: defaults.cutoffRule === 'day-n' && day !== 0 ? day : null,
    };
    const done = await action.run(async () => unwrapResult(await api.saveProjectDefaults(record)));
    if (done !== undefined) setSaved(true);
  };

  return (
    <Dialog
      title="Admin preferences"
      onClose={onClose}
      width={620}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
          <BusyButton primary busy={action.busy} onClick={save}>
            Save
          </BusyButton>
        </>
      }
    >
      <p className="muted">New projects start with these contract terms; each project can then be changed in its contract terms. Existing projects are not changed.</p>
      <div className="form-grid">
        <TextField label="Form of contract" value={defaults.form} onChange={set('form')} autoFocusFirst />
        <TextField label="Method of measurement" value={defaults.methodOfMeasurement} onChange={set('methodOfMeasurement')} />
        {PERCENTAGES.map(([key, label]) => (
          <TextField key={key} label={`${label} %`} value={String(defaults[key])} onChange={set(key)} inputMode="decimal" />
        ))}
        {DAYS.map(([key, label]) => (
          <TextField key={key} label={label} value={days[key] ?? ''} onChange={(v) => setDays({ ...days, [key]: v })} inputMode="numeric" />
        ))}
        <SelectField
          label="Cut-off"
          value={defaults.cutoffRule}
          onChange={set('cutoffRule')}
          options={[
            { value: 'month-end', label: 'Month-end' },
            { value: 'day-n', label: 'Day of the month' },
          ]}
        />
        {defaults.cutoffRule === 'day-n' && <TextField label="Cut-off day" value={cutoffDay} onChange={setCutoffDay} inputMode="numeric" />}
      </div>
      <h3 className="precedence-title">Precedence of sources (first wins when they disagree)</h3>
      <ol className="precedence-list">
        {defaults.precedence.map((key, i) => {
          const label = PRECEDENCE_LABELS[key] ?? key;
          return (
            <li key={key} className="precedence-row">
              <span className="precedence-label">{label}</span>
              <button type="button" className="btn btn-small" aria-label={`Move ${label} up`} disabled={i === 0} onClick={() => swap(i, i - 1)}>
                ▲
              </button>
              <button
                type="button"
                className="btn btn-small"
                aria-label={`Move ${label} down`}
                disabled={i === defaults.precedence.length - 1}
                onClick={() => swap(i, i + 1)}
              >
                ▼
              </button>
            </li>
          );
        })}
      </ol>
      <ErrorText text={action.error} />
      {saved && !action.error && <p role="status">Saved. New projects will start with these terms.</p>}
    </Dialog>
  );
}
