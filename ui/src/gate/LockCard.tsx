import { useState } from 'react';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { BusyButton } from '../components/BusyButton';
import { TextField } from '../components/Field';
import { useAction } from '../components/useAction';
import { GateCard } from './GateCard';

/** The session locked by the idle watch: the password again, or someone else. */
export function LockCard() {
  const { session, setSession, setLocked } = useApp();
  const [password, setPassword] = useState('');
  const { busy, error, run } = useAction();

  const unlock = () =>
    run(async () => {
      setSession(unwrapResult(await api.unlockSession(password)));
      setLocked(false);
    });

  const someoneElse = () =>
    run(async () => {
      await api.logout();
      setSession(null);
    });

  return (
    <GateCard
      title="Korvata is locked"
      intro={`Locked after 15 minutes without activity. Enter your password to continue, ${session?.name ?? ''}.`}
      error={error}
      onSubmit={unlock}
      actions={
        <>
          <button type="button" className="btn" onClick={someoneElse} disabled={busy}>
            Sign in as someone else
          </button>
          <BusyButton type="submit" primary busy={busy}>
            Unlock
          </BusyButton>
        </>
      }
    >
      <TextField label="Password" type="password" value={password} onChange={setPassword} autoComplete="current-password" autoFocusFirst />
    </GateCard>
  );
}
