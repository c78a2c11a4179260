import { useState } from 'react';
import { api } from '../../api/generated/api';
import { unwrapResult } from '../../api/client';
import type { Edition, RoleRow, UserInput, UserRow } from '../../api/types';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { ErrorText } from '../../components/ErrorText';
import { useAction } from '../../components/useAction';

export interface UserEditorProps {
  roles: RoleRow[];
  /** The user to edit; a new user without. */
  row?: UserRow;
  onClose: () => void;
  onSaved: () => void;
}

/** The form as it is sent: an emptied e-mail is null; a new user is always active. */
export function userInputOf(form: { name: string; username: string; email: string; edition: Edition; active: boolean; roles: string[] }, isNew: boolean): UserInput {
  return {
    name: form.name,
    username: form.username,
    email: form.email.trim() === '' ? null : form.email,
    edition: form.edition,
    active: isNew ? true : form.active,
    roles: form.roles,
  };
}

export function UserEditor({ roles, row, onClose, onSaved }: UserEditorProps) {
  const isNew = !row;
  const [name, setName] = useState(row?.name ?? '');
  const [username, setUsername] = useState(row?.username ?? '');
  const [email, setEmail] = useState(row?.email ?? '');
  const [edition, setEdition] = useState<Edition>(row?.edition === 'viewer' ? 'viewer' : 'full');
  const [active, setActive] = useState(row?.active ?? true);
  const [profiles, setProfiles] = useState<string[]>(row?.roles ?? []);
  const [password, setPassword] = useState('');
  const { busy, error, run } = useAction();

  const toggle = (key: string, on: boolean) =>
    setProfiles((keys) => (on ? (keys.includes(key) ? keys : [...keys, key]) : keys.filter((k) => k !== key)));

  const save = () =>
    run(async () => {
      const input = userInputOf({ name, username, email, edition, active, roles: profiles }, isNew);
      if (row) unwrapResult(await api.updateUser(row.id, input));
      else unwrapResult(await api.createUser(input, password));
      onClose();
      onSaved();
    });

  return (
    <Dialog
      title={row ? `Edit ${row.name}` : 'New user'}
      onClose={onClose}
      width={560}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <BusyButton primary busy={busy} onClick={save}>
            {isNew ? 'Create user' : 'Save'}
          </BusyButton>
        </>
      }
    >
      <form
        className="form-grid"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <TextField label="Name" value={name} onChange={setName} autoFocusFirst />
        <TextField label="Username" value={username} onChange={setUsername} autoComplete="off" />
        <TextField label="Email (optional)" type="email" value={email} onChange={setEmail} autoComplete="off" />
        <SelectField
          label="Edition"
          value={edition}
          onChange={(v) => setEdition(v as Edition)}
          options={[
            { value: 'full', label: 'Full' },
            { value: 'viewer', label: 'Viewer (read-only)' },
          ]}
          hint="Viewer = read-only everywhere."
        />
        {isNew && (
          <div className="form-wide">
            <TextField
              label="Temporary password"
              type="password"
              value={password}
              onChange={setPassword}
              hint="At least 10 characters. The user chooses their own at first sign-in."
              autoComplete="new-password"
            />
          </div>
        )}
        <fieldset className="form-wide profile-choices">
          <legend>Access profiles</legend>
          {roles.map((r) => (
            <CheckField key={r.key} label={r.name} checked={profiles.includes(r.key)} onChange={(on) => toggle(r.key, on)} />
          ))}
        </fieldset>
        {!isNew && (
          <div className="form-wide">
            <CheckField label="Account active" checked={active} onChange={setActive} />
          </div>
        )}
        <button type="submit" hidden />
      </form>
      <ErrorText text={error} />
    </Dialog>
  );
}
