// The position form and the staff member form of the attendance window.
import { useState } from 'react';
import type { ItemRow } from '../../api/boq';
import type { Position, StaffMember } from '../../api/site';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { SelectField, TextField } from '../../components/Field';
import { UNITS } from './logic';

export function PositionDialog({
  initial,
  items,
  error,
  onClose,
  onSave,
}: {
  initial: Position;
  items: ItemRow[];
  error: string;
  onClose: () => void;
  onSave: (p: Position) => Promise<void>;
}) {
  const [p, setP] = useState(initial);
  const set = (patch: Partial<Position>) => setP({ ...p, ...patch });
  return (
    <FormDialog title={initial.id === null ? 'New position' : 'Edit position'} onClose={onClose} onConfirm={() => onSave(p)}>
      <TextField label="Title" value={p.title} onChange={(title) => set({ title })} autoFocusFirst />
      <TextField label="Rate" inputMode="decimal" value={p.rate} onChange={(rate) => set({ rate })} />
      <SelectField label="Per" value={p.unit} onChange={(v) => set({ unit: v as Position['unit'] })} options={UNITS.map(([value, label]) => ({ value, label }))} />
      <BoqItemPicker label="Time-charge BOQ item" items={items} value={p.itemId ?? null} onChange={(itemId) => set({ itemId })} noneLabel="(none)" />
      <ErrorText text={error} />
    </FormDialog>
  );
}

export function StaffDialog({
  initial,
  positions,
  error,
  onClose,
  onSave,
  onDelete,
}: {
  initial: StaffMember;
  positions: Position[];
  error: string;
  onClose: () => void;
  onSave: (s: StaffMember) => Promise<void>;
  onDelete: (id: number) => Promise<void>;
}) {
  const [s, setS] = useState(initial);
  const [confirming, setConfirming] = useState(false);
  const set = (patch: Partial<StaffMember>) => setS({ ...s, ...patch });
  const optionalDate = (v: string) => (v === '' ? null : v);
  return (
    <FormDialog
      title={initial.id === null ? 'New staff member' : 'Edit staff member'}
      onClose={onClose}
      onConfirm={() => onSave(s)}
      extra={
        initial.id !== null && (
          <button type="button" className="btn btn-danger" onClick={() => setConfirming(true)}>
            Delete
          </button>
        )
      }
    >
      <TextField label="Name" value={s.name} onChange={(name) => set({ name })} autoFocusFirst />
      <TextField label="ID / iqama no." value={s.idNo} onChange={(idNo) => set({ idNo })} />
      <SelectField
        label="Position"
        value={String(s.positionId)}
        onChange={(v) => set({ positionId: Number(v) })}
        options={positions.map((p) => ({ value: String(p.id), label: p.title }))}
      />
      <TextField label="Start" type="date" value={s.start ?? ''} onChange={(v) => set({ start: optionalDate(v) })} />
      <TextField label="End" type="date" value={s.end ?? ''} onChange={(v) => set({ end: optionalDate(v) })} />
      <ErrorText text={error} />
      {confirming && initial.id !== null && (
        <ConfirmDelete
          title="Delete staff member"
          message={`Delete ${initial.name}?`}
          onClose={() => setConfirming(false)}
          onConfirm={() => void onDelete(initial.id!)}
        />
      )}
    </FormDialog>
  );
}
