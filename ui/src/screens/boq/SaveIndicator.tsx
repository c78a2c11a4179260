import { saveText, type SaveState } from './viewStore';

/** "Saving…", "✓ Saved" once a change really succeeded, or what went wrong. */
export function SaveIndicator({ state }: { state: SaveState }) {
  return (
    <span className={`boq-save is-${state.kind}`} role="status" aria-label="Save status" title={state.kind === 'failed' ? state.text : undefined}>
      {saveText(state)}
    </span>
  );
}
