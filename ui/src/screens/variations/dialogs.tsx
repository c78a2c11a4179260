// The plain dialogs of the variations window: the header, a line, and the
// decision date of an approval. Read-only dialogs show the values and close.
import { useState, type ReactNode } from 'react';
import type { VariationHeader, VoLineInput } from '../../api/change';
import type { BillRow, ItemRow } from '../../api/boq';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { SelectField, TextField } from '../../components/Field';
import { localDateText } from '../../components/localDate';
import { MODE_LABELS } from './logic';

function ChangeForm({
  title,
  readOnly,
  error,
  onClose,
  onSave,
  children,
}: {
  title: string;
  readOnly: boolean;
  error: string;
  onClose: () => void;
  onSave: () => Promise<void>;
  children: ReactNode;
}) {
  return (
    <FormDialog title={title} onClose={onClose} width={560} readOnly={readOnly} onConfirm={onSave}>
      <fieldset className="change-form" disabled={readOnly}>
        {children}
      </fieldset>
      <ErrorText text={error} />
    </FormDialog>
  );
}

const INTEGRATIONS = [
  { value: 'separate', label: 'Separate VO bill' },
  { value: 'same', label: 'Same bill' },
];

export function HeaderDialog({
  initial,
  readOnly,
  bills,
  error,
  onClose,
  onSave,
}: {
  initial: VariationHeader;
  readOnly: boolean;
  bills: BillRow[];
  error: string;
  onClose: () => void;
  onSave: (header: VariationHeader) => Promise<void>;
}) {
  const [h, setH] = useState(initial);
  const set = <K extends keyof VariationHeader>(key: K, value: VariationHeader[K]) => setH({ ...h, [key]: value });
  const billOptions = [{ value: '', label: '—' }, ...bills.map((b) => ({ value: String(b.id), label: `${b.no} ${b.name}`.trim() }))];
  return (
    <ChangeForm
      title={initial.id === null ? 'New variation' : `Variation ${initial.ref}`}
      readOnly={readOnly}
      error={error}
      onClose={onClose}
      onSave={() => onSave({ ...h, billId: h.integration === 'same' ? h.billId : null })}
    >
      <TextField label="VO ref." value={h.ref} onChange={(v) => set('ref', v)} autoFocusFirst />
      <TextField label="Title" value={h.title} onChange={(v) => set('title', v)} />
      <TextField label="Reason" value={h.reason} onChange={(v) => set('reason', v)} />
      <TextField label="Date" type="date" value={h.date} onChange={(v) => set('date', v)} />
      <SelectField label="Integration" value={h.integration} options={INTEGRATIONS} onChange={(v) => set('integration', v === 'same' ? 'same' : 'separate')} />
      {h.integration === 'same' && (
        <SelectField
          label="Bill for added work"
          value={h.billId === null ? '' : String(h.billId)}
          options={billOptions}
          onChange={(v) => set('billId', v ? Number(v) : null)}
        />
      )}
    </ChangeForm>
  );
}

export function LineDialog({
  initial,
  readOnly,
  items,
  error,
  onClose,
  onSave,
}: {
  initial: VoLineInput;
  readOnly: boolean;
  items: ItemRow[];
  error: string;
  onClose: () => void;
  onSave: (line: VoLineInput) => Promise<void>;
}) {
  const [line, setLine] = useState(initial);
  const set = <K extends keyof VoLineInput>(key: K, value: VoLineInput[K]) => setLine({ ...line, [key]: value });
  return (
    <ChangeForm title={initial.id === null ? 'New line' : 'Line'} readOnly={readOnly} error={error} onClose={onClose} onSave={() => onSave(line)}>
      <SelectField
        label="Type"
        value={line.mode}
        options={MODE_LABELS.map(([value, label]) => ({ value, label }))}
        onChange={(v) => set('mode', v as VoLineInput['mode'])}
        data-autofocus
      />
      {/* A line may refer to an item the list no longer offers (a deleted one): the picker shows it as #id and keeps it. */}
      <BoqItemPicker
        label="BOQ item"
        items={items}
        value={line.boqItemId ?? null}
        onChange={(id) => set('boqItemId', id)}
        noneLabel="—"
        hint={line.mode === 'add' ? undefined : 'Required for omissions and rate changes.'}
      />
      <TextField label="Description" value={line.description} onChange={(v) => set('description', v)} />
      <TextField label="Unit" value={line.unit} onChange={(v) => set('unit', v)} />
      <TextField label="Qty" inputMode="decimal" value={line.qty} onChange={(v) => set('qty', v)} />
      <TextField label="Rate" inputMode="decimal" value={line.rate} onChange={(v) => set('rate', v)} />
    </ChangeForm>
  );
}

export function ApproveDialog({ reference, error, onClose, onApprove }: { reference: string; error: string; onClose: () => void; onApprove: (on: string | null) => Promise<void> }) {
  const [on, setOn] = useState(localDateText());
  return (
    <FormDialog title={`Approve ${reference}`} onClose={onClose} confirm="Approve" onConfirm={() => onApprove(on.trim() ? on.trim() : null)}>
      <div className="form-stack">
        <TextField label="Decision date" type="date" value={on} onChange={setOn} autoFocusFirst />
        <ErrorText text={error} />
      </div>
    </FormDialog>
  );
}
