import { useCallback, useEffect, useState } from 'react';
import { broadcastCommand } from '../api/bus';
import { FILE_OPENED_EVENT, listenEvent, unwrapResult } from '../api/client';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { BusyButton } from '../components/BusyButton';
import { Dialog } from '../components/Dialog';
import { ErrorText } from '../components/ErrorText';
import { useAction } from '../components/useAction';
import { fileNameOf } from './GateCard';

/**
 * Files handed over by the system (double click, "Open with"): a workspace is
 * opened (after asking, when someone is signed in); a project file waits for a
 * session and then goes to the project-file dialog.
 */
export function OpenedFileHandler() {
  const { status, session, setSession, refreshStatus, setPendingProjectFile } = useApp();
  const [pending, setPending] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const { busy, error, run } = useAction();
  const ready = status !== null;

  const take = useCallback(async () => {
    try {
      const path = await api.takeOpenedFile();
      if (path) setPending(path);
    } catch {
      // Counts as none.
    }
  }, []);

  useEffect(() => {
    if (!ready) return;
    let off: (() => void) | null = null;
    let live = true;
    void take();
    void listenEvent(FILE_OPENED_EVENT, () => void take()).then((unsubscribe) => {
      if (live) off = unsubscribe;
      else unsubscribe();
    });
    return () => {
      live = false;
      off?.();
    };
  }, [ready, take]);

  const open = useCallback(
    async (path: string) => {
      const done = await run(async () => {
        unwrapResult(await api.openWorkspace(path));
        setSession(null);
        await refreshStatus();
        return true;
      });
      if (done) setAsking(null);
      else setFailed(true);
    },
    [run, setSession, refreshStatus],
  );

  useEffect(() => {
    if (!pending) return;
    if (pending.toLowerCase().endsWith('.kvxdb')) {
      setPending(null);
      setFailed(false);
      setAsking(pending);
      if (!session) void open(pending);
    } else if (session) {
      setPending(null);
      setPendingProjectFile(pending);
      broadcastCommand('kvxOpen');
    }
  }, [pending, session, open, setPendingProjectFile]);

  // Without a session the file opens at once; only a failure shows the dialog.
  const showAsk = asking !== null && (session !== null || failed);
  if (!showAsk) return null;
  const close = () => {
    setAsking(null);
    setFailed(false);
  };
  return (
    <Dialog
      title="Open workspace"
      onClose={close}
      actions={
        failed ? (
          <button type="button" className="btn" onClick={close}>
            Close
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={close} disabled={busy}>
              Cancel
            </button>
            <BusyButton primary busy={busy} onClick={() => void open(asking!)}>
              Open
            </BusyButton>
          </>
        )
      }
    >
      {!failed && (
        <p>
          Open the workspace {fileNameOf(asking!)}? The current workspace is saved and closed, and you sign in again.
        </p>
      )}
      <ErrorText text={error} />
    </Dialog>
  );
}
