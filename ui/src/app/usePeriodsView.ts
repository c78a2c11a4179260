// One window's periods view: the last list_periods, the error line, a notice
// and the version of the last load. run() calls a command with that version,
// reloads the view and hands back the command's value; a version conflict
// reloads and says so, any other failure becomes the error line.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandResult } from '../api/client';
import { api } from '../api/generated/api';
import { errorText } from '../api/client';
import type { PeriodsView } from '../api/periods';
import { WINDOW_CONFLICT } from '../subsystems/valuation/paymentLabels';

export interface PeriodsStore {
  view: PeriodsView | null;
  error: string;
  notice: string;
  busy: boolean;
  setError(text: string): void;
  setNotice(text: string): void;
  reload(): Promise<PeriodsView | null>;
  /** The command's value, or undefined when it failed (the error or notice then says why). */
  run<T>(call: (version: number) => Promise<CommandResult<T>>, conflictNotice?: string): Promise<T | undefined>;
}

export function usePeriodsView(projectId: number): PeriodsStore {
  const [view, setView] = useState<PeriodsView | null>(null);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [busy, setBusy] = useState(0);
  const version = useRef(0);

  const reload = useCallback(async () => {
    try {
      const r = await api.listPeriods(projectId);
      if (r.status === 'error') {
        setError(r.error.message);
        return null;
      }
      version.current = r.data.version;
      setView(r.data);
      return r.data;
    } catch (e) {
      setError(errorText(e));
      return null;
    }
  }, [projectId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const run = useCallback(
    async <T,>(call: (version: number) => Promise<CommandResult<T>>, conflictNotice = WINDOW_CONFLICT): Promise<T | undefined> => {
      setBusy((n) => n + 1);
      setError('');
      try {
        const r = await call(version.current);
        if (r.status === 'error') {
          if (r.error.kind === 'conflict') {
            await reload();
            setNotice(conflictNotice);
          } else {
            setError(r.error.message);
          }
          return undefined;
        }
        setNotice('');
        await reload();
        return r.data;
      } catch (e) {
        setError(errorText(e));
        return undefined;
      } finally {
        setBusy((n) => n - 1);
      }
    },
    [reload],
  );

  return { view, error, notice, busy: busy > 0, setError, setNotice, reload, run };
}
