// The editor of one QS task. Save closes only when the change went through;
// Delete closes after its call whatever the answer; Cancel makes no call.
import { useState } from 'react';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { useAction } from '../../components/useAction';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { optionsOf } from '../../components/statusLabels';
import { REPEAT_OPTIONS, type TaskForm } from './logic';

export interface TaskEditorProps {
  initial: TaskForm;
  users: { id: number; name: string }[];
  /** The failure of the last change, shown once this editor has tried one. */
  error: string;
  onCancel: () => void;
  onSave: (form: TaskForm) => Promise<void>;
  onDelete: (id: number) => Promise<void>;
}

export function TaskEditor({ initial, users, error, onCancel, onSave, onDelete }: TaskEditorProps) {
  const [form, setForm] = useState(initial);
  const action = useAction();
  const [tried, setTried] = useState(false);
  const set =
    <K extends keyof TaskForm>(key: K) =>
    (value: TaskForm[K]) =>
      setForm((f) => ({ ...f, [key]: value }));
  const attempt = (run: () => Promise<void>) => {
    setTried(true);
    return run();
  };
  const assignees = [{ value: '', label: '—' }, ...users.map((u) => ({ value: String(u.id), label: u.name }))];
  if (form.assignee !== '' && !users.some((u) => String(u.id) === form.assignee)) assignees.push({ value: form.assignee, label: form.assignee });
  const listed = optionsOf('taskType');
  const types = listed.some((o) => o.value === form.type) ? listed : [...listed, { value: form.type, label: form.type }];
  const storedId = initial.id;
  return (
    <FormDialog
      title={storedId === null ? 'New task' : initial.title}
      onClose={onCancel}
      width={520}
      action={action}
      onConfirm={() => attempt(() => onSave(form))}
      extra={
        storedId !== null && (
          <button type="button" className="btn btn-danger" disabled={action.busy} onClick={() => void action.run(() => attempt(() => onDelete(storedId)))}>
            Delete
          </button>
        )
      }
    >
      <div className="form-stack">
        <TextField label="Task" value={form.title} onChange={set('title')} autoFocusFirst />
        <SelectField label="Type" value={form.type} onChange={set('type')} options={types} />
        <TextField label="Date" type="date" value={form.date} onChange={set('date')} />
        <SelectField label="Repeat" value={form.repeat} onChange={set('repeat')} options={REPEAT_OPTIONS} />
        <TextField label="Repeat until" type="date" value={form.until} onChange={set('until')} />
        <TextField label="Remind (days before)" inputMode="numeric" value={form.reminderDays} onChange={set('reminderDays')} />
        <SelectField label="Assigned to" value={form.assignee} onChange={set('assignee')} options={assignees} />
        <CheckField label="Allowed on non-working days" checked={form.nonWorking} onChange={set('nonWorking')} />
        <TextField label="Notes" value={form.notes} onChange={set('notes')} />
        {tried && <ErrorText text={error} />}
      </div>
    </FormDialog>
  );
}
