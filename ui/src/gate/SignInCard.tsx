import { useState } from 'react';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { BusyButton } from '../components/BusyButton';
import { TextField } from '../components/Field';
import { useAction } from '../components/useAction';
import { GateCard } from './GateCard';
import { keepSignInPassword } from './signInPassword';

export function SignInCard() {
  const { status, setSession, refreshStatus } = useApp();
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const { busy, error, run } = useAction();

  const signIn = () =>
    run(async () => {
      const session = unwrapResult(await api.login(username, password));
      if (session.mustChangePassword) keepSignInPassword(password);
      setSession(session);
    });

  const other = () =>
    run(async () => {
      await api.closeWorkspace();
      setSession(null);
      await refreshStatus();
    });

  return (
    <GateCard
      title={`Sign in to ${status?.open?.name || 'Korvata'}`}
      error={error}
      onSubmit={signIn}
      actions={
        <>
          <button type="button" className="btn" onClick={other} disabled={busy}>
            Open another workspace…
          </button>
          <BusyButton type="submit" primary busy={busy}>
            Sign in
          </BusyButton>
        </>
      }
    >
      <TextField label="Username" value={username} onChange={setUsername} autoComplete="username" autoFocusFirst />
      <TextField label="Password" type="password" value={password} onChange={setPassword} autoComplete="current-password" />
    </GateCard>
  );
}
