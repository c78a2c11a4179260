import { useEffect } from 'react';
import { useApp } from './AppContext';
import { saveText, type SaveState } from './boqViewStore';

/** "Saving…", "✓ Saved" once a change really succeeded, or what went wrong. */
export function SaveIndicator({ state }: { state: SaveState }) {
  return (
    <span className={`boq-save is-${state.kind}`} role="status" aria-label="Save status" title={state.kind === 'failed' ? state.text : undefined}>
      {saveText(state)}
    </span>
  );
}

/** Hands the screen's save state to the frame's header and status bar. */
export function useFrameSaveStatus(state: SaveState) {
  const { setSaveStatus } = useApp();
  const text = state.kind === 'failed' ? state.text : '';
  useEffect(() => {
    if (state.kind === 'saving') setSaveStatus({ kind: 'saving' });
    else if (state.kind === 'failed') setSaveStatus({ kind: 'failed', text });
    else if (state.kind === 'saved') setSaveStatus({ kind: 'saved' });
  }, [state.kind, text, setSaveStatus]);
}
