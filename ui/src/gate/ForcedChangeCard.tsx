import { useState } from 'react';
import { BusyButton } from '../components/BusyButton';
import { TextField } from '../components/Field';
import { GateCard } from './GateCard';
import { takeSignInPassword } from './signInPassword';
import { usePasswordChange } from './usePasswordChange';

/** A temporary password set by the Administrator must be replaced before anything else. */
export function ForcedChangeCard() {
  // The temporary password typed at sign-in is carried over.
  const [carried] = useState(takeSignInPassword);
  const form = usePasswordChange(undefined, carried);
  return (
    <GateCard
      title="Choose a new password"
      intro="Your Administrator set a temporary password. Choose your own to continue."
      error={form.error}
      onSubmit={form.submit}
      actions={
        <BusyButton type="submit" primary busy={form.busy}>
          Change password
        </BusyButton>
      }
    >
      <TextField label="Temporary password" type="password" value={form.current} onChange={form.setCurrent} autoComplete="current-password" autoFocusFirst={!carried} />
      <TextField label="New password" type="password" value={form.next} onChange={form.setNext} hint="At least 10 characters." autoComplete="new-password" autoFocusFirst={!!carried} />
      <TextField label="Confirm new password" type="password" value={form.confirm} onChange={form.setConfirm} autoComplete="new-password" />
    </GateCard>
  );
}
