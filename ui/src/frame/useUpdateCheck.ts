import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../api/client';
import { checkForUpdate, downloadAndInstall, downloadPercent, relaunch } from '../api/updater';
import { LAST_CHECK_KEY, silentCheckDue, type UpdateState } from './updates';

/**
 * The update check of the frame: a silent one a week after the last (quiet: an
 * unreachable update server is no failure, and nothing shows unless an update
 * is found), manual ones on demand.
 */
export function useUpdateCheck() {
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });
  const started = useRef(false);

  const check = useCallback(async (manual: boolean) => {
    setState({ kind: 'checking' });
    try {
      const update = await checkForUpdate(!manual);
      localStorage.setItem(LAST_CHECK_KEY, String(Date.now()));
      setState(update ? { kind: 'available', update } : manual ? { kind: 'latest' } : { kind: 'idle' });
    } catch (error) {
      setState(manual ? { kind: 'error', message: errorText(error) } : { kind: 'idle' });
    }
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (silentCheckDue(localStorage.getItem(LAST_CHECK_KEY), Date.now())) void check(false);
  }, [check]);

  const install = useCallback(async () => {
    setState({ kind: 'installing', percent: null });
    let total: number | null = null;
    let received = 0;
    try {
      await downloadAndInstall((event) => {
        if (event.event === 'Started') total = event.contentLength;
        else if (event.event === 'Progress') received += event.chunkLength;
        setState({ kind: 'installing', percent: downloadPercent(received, total) });
      });
      await relaunch();
    } catch (error) {
      setState({ kind: 'error', message: errorText(error) });
    }
  }, []);

  const dismiss = useCallback(() => setState({ kind: 'idle' }), []);

  return { state, check, install, dismiss };
}
