// The dialogs of the payment-applications window: starting an application,
// submitting or certifying it, and the confirmations of reopening and deleting.
import { useState } from 'react';
import type { CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { PeriodDetail, PeriodsView } from '../../api/periods';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import type { PeriodsStore } from '../../app/usePeriodsView';

export function StartDialog({ view, store, onStarted, onClose }: { view: PeriodsView; store: PeriodsStore; onStarted: (id: number) => void; onClose: () => void }) {
  const [cutoff, setCutoff] = useState(view.nextCutoff);
  const last = view.periods[view.periods.length - 1];
  const start = async () => {
    const id = await store.run((v) => api.startNextPeriod(view.projectId, v, cutoff.trim() ? cutoff.trim() : null));
    if (id !== undefined) onStarted(id);
  };
  return (
    <FormDialog title={last ? `Start IPA ${last.no + 1}` : 'Start the first payment application'} onClose={onClose} confirm="Start" onConfirm={start}>
      <div className="form-stack">
        <TextField label="Cut-off" type="date" value={cutoff} onChange={setCutoff} hint="From the cut-off calendar; change it if needed." autoFocusFirst />
        {last && <p>Quantities start from IPC {last.no}'s certified quantities to date.</p>}
        <ErrorText text={store.error} />
      </div>
    </FormDialog>
  );
}

export function TransitionDialog({ action, detail, store, onClose }: { action: 'submit' | 'certify'; detail: PeriodDetail; store: PeriodsStore; onClose: () => void }) {
  const [on, setOn] = useState('');
  const submit = action === 'submit';
  const go = async () => {
    const r = await store.run((v) => api.transitionPeriod(detail.summary.id, v, action, on.trim() ? on.trim() : null));
    if (r !== undefined) onClose();
  };
  return (
    <FormDialog
      title={submit ? `Submit IPA ${detail.summary.no}` : `Certify IPC ${detail.summary.no}`}
      onClose={onClose}
      confirm={submit ? 'Submit IPA' : 'Certify (IPC)'}
      onConfirm={go}
    >
      <div className="form-stack">
        <p>
          {submit
            ? `Applied amount due: ${formatMoney(detail.applied.j)}. Applied quantities are locked; the certified quantities start from them.`
            : `Certified amount due: ${formatMoney(detail.certified.j)}. The certificate is locked once certified.`}
        </p>
        <TextField label={submit ? 'Submitted on' : 'Certified on'} type="date" value={on} onChange={setOn} hint="Empty = today" autoFocusFirst />
        <ErrorText text={store.error} />
      </div>
    </FormDialog>
  );
}

export function ConfirmDialog({
  title,
  text,
  button,
  store,
  onConfirm,
  onDone,
}: {
  title: string;
  text: string;
  button: string;
  store: PeriodsStore;
  onConfirm: (version: number) => Promise<CommandResult<unknown>>;
  onDone: () => void;
}) {
  const go = async () => {
    const r = await store.run(onConfirm);
    if (r !== undefined) onDone();
  };
  return (
    <FormDialog title={title} onClose={onDone} confirm={button} onConfirm={go}>
      <p>{text}</p>
      <ErrorText text={store.error} />
    </FormDialog>
  );
}
