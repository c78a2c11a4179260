import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api/generated/api';
import { CommandFailure, errorText, unwrapResult, type CommandResult } from '../api/client';

export const NEWER_COPY_TEXT = 'Someone saved a newer copy. The latest data is shown — please apply your change again.';

export interface ProjectData<T> {
  data: T | null;
  version: number | null;
  loading: boolean;
  error: string;
  reload(): Promise<void>;
  /**
   * Runs a change with the remembered version, then reloads data and version.
   * On a conflict it reloads and shows NEWER_COPY_TEXT (or `conflictText`);
   * on any other failure it shows the failure's text. A run that answers null
   * (the user declined to go on) changes nothing. Answers whether it worked.
   */
  change(run: (version: number) => Promise<CommandResult<unknown> | null>, conflictText?: string): Promise<boolean>;
}

/** The one pattern of the project screens for data that carries a project version. */
export function useProjectData<T>(projectId: number | null, load: (projectId: number) => Promise<T>): ProjectData<T> {
  const [data, setData] = useState<T | null>(null);
  const [version, setVersion] = useState<number | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const loadRef = useRef(load);
  loadRef.current = load;
  const versionRef = useRef<number | null>(null);
  // The screen's first load: a change asked for before it answers waits for
  // it rather than being dropped for want of a version.
  const firstLoad = useRef<Promise<void>>(Promise.resolve());

  // Loads may overlap (a cut-off typed, then a template chosen): only the
  // newest one's answer is shown, whichever order the answers arrive in.
  const latest = useRef(0);

  /** Loads data and version; answers false when a newer load has started since. */
  const fetchBoth = useCallback(async () => {
    if (projectId === null) return true;
    const mine = ++latest.current;
    setLoading(true);
    try {
      const [next, v] = await Promise.all([loadRef.current(projectId), api.projectVersionOf(projectId)]);
      if (mine !== latest.current) return false;
      setData(next);
      versionRef.current = unwrapResult(v);
      setVersion(versionRef.current);
      return true;
    } catch (e) {
      if (mine !== latest.current) return false;
      throw e;
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [projectId]);

  const reload = useCallback(async () => {
    try {
      if (await fetchBoth()) setError('');
    } catch (e) {
      setError(errorText(e));
    }
  }, [fetchBoth]);

  useEffect(() => {
    setData(null);
    setVersion(null);
    versionRef.current = null;
    firstLoad.current = reload();
  }, [reload]);

  const change = useCallback(
    async (run: (version: number) => Promise<CommandResult<unknown> | null>, conflictText = NEWER_COPY_TEXT) => {
      if (versionRef.current === null) await firstLoad.current;
      if (versionRef.current === null) return false;
      try {
        const result = await run(versionRef.current);
        if (result === null) return false;
        unwrapResult(result);
      } catch (e) {
        const conflict = e instanceof CommandFailure && e.kind === 'conflict';
        if (conflict) {
          try {
            await fetchBoth();
          } catch {
            // The conflict text says what matters.
          }
        }
        setError(conflict ? conflictText : errorText(e));
        return false;
      }
      await reload();
      return true;
    },
    [fetchBoth, reload],
  );

  return { data, version, loading, error, reload, change };
}
