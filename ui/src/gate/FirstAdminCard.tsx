import { useState } from 'react';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { BusyButton } from '../components/BusyButton';
import { TextField } from '../components/Field';
import { useAction } from '../components/useAction';
import { GateCard } from './GateCard';

/** A workspace without users: its first user, the Administrator. */
export function FirstAdminCard() {
  const { setSession, refreshStatus } = useApp();
  const [name, setName] = useState('');
  const [username, setUsername] = useState('admin');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const { busy, error, setError, run } = useAction();

  const submit = () => {
    if (password !== confirm) {
      setError('The passwords do not match.');
      return;
    }
    void run(async () => {
      const session = unwrapResult(await api.setupFirstAdmin(name, username, password));
      setSession(session);
      await refreshStatus();
    });
  };

  return (
    <GateCard
      title="Create the Administrator"
      intro="This workspace has no users yet. The Administrator manages users and access profiles."
      error={error}
      onSubmit={submit}
      actions={
        <BusyButton type="submit" primary busy={busy}>
          Create and sign in
        </BusyButton>
      }
    >
      <TextField label="Your name" value={name} onChange={setName} autoComplete="name" autoFocusFirst />
      <TextField label="Username" value={username} onChange={setUsername} autoComplete="username" />
      <TextField
        label="Password"
        type="password"
        value={password}
        onChange={setPassword}
        hint="At least 10 characters."
        autoComplete="new-password"
      />
      <TextField label="Confirm password" type="password" value={confirm} onChange={setConfirm} autoComplete="new-password" />
    </GateCard>
  );
}
