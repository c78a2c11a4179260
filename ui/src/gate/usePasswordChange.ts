import { useState } from 'react';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { useAction } from '../components/useAction';

/**
 * The password change of the forced card and of the frame's dialog: the new
 * password typed twice, `change_password`, then the session read again (which
 * clears its mustChangePassword).
 */
export function usePasswordChange(onDone?: () => void, initialCurrent = '') {
  const { setSession } = useApp();
  const [current, setCurrent] = useState(initialCurrent);
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const action = useAction();

  const submit = () => {
    if (!current) {
      action.setError('Enter your current password.');
      return;
    }
    if (next !== confirm) {
      action.setError('The new passwords do not match.');
      return;
    }
    void action.run(async () => {
      unwrapResult(await api.changePassword(current, next));
      setSession(unwrapResult(await api.currentSession()));
      onDone?.();
    });
  };

  return { current, setCurrent, next, setNext, confirm, setConfirm, submit, ...action };
}
