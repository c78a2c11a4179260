import { useCallback, useRef, useState } from 'react';
import { errorText } from '../api/client';

/**
 * The one pattern for a call made from a form or dialog: `busy` while it runs
 * (the main button is disabled), the failure's text in `error`, the form left
 * as typed. `run` answers the call's value, or undefined when it failed.
 */
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const running = useRef(false);

  const run = useCallback(async <T,>(call: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    setError('');
    try {
      return await call();
    } catch (e) {
      setError(errorText(e));
      return undefined;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  return { busy, error, setError, run };
}
