import { useState } from 'react';
import { api } from '../../api/generated/api';
import { unwrapResult } from '../../api/client';
import type { UserRow } from '../../api/types';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { TextField } from '../../components/Field';
import { ErrorText } from '../../components/ErrorText';
import { useAction } from '../../components/useAction';

export function ResetPasswordDialog({ row, onClose }: { row: UserRow; onClose: () => void }) {
  const [password, setPassword] = useState('');
  const [done, setDone] = useState(false);
  const { busy, error, run } = useAction();

  const reset = () =>
    run(async () => {
      unwrapResult(await api.resetUserPassword(row.id, password));
      setDone(true);
    });

  return (
    <Dialog
      title={`Reset password — ${row.name}`}
      onClose={onClose}
      width={460}
      actions={
        done ? (
          <button type="button" className="btn btn-primary" onClick={onClose} autoFocus>
            Close
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <BusyButton primary busy={busy} onClick={reset}>
              Reset password
            </BusyButton>
          </>
        )
      }
    >
      {done ? (
        <p role="status">Password reset. {row.name} must choose a new one at the next sign-in. Lockout cleared.</p>
      ) : (
        <form
          className="form-stack"
          onSubmit={(e) => {
            e.preventDefault();
            void reset();
          }}
        >
          <TextField label="Temporary password" type="password" value={password} onChange={setPassword} hint="At least 10 characters." autoComplete="new-password" autoFocusFirst />
          <ErrorText text={error} />
        </form>
      )}
    </Dialog>
  );
}
