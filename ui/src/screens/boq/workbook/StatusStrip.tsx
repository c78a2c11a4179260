/** The screen's one status message under the toolbar, until dismissed or replaced. */
export function StatusStrip({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  if (!text) return null;
  return (
    <div className="boq-status-strip" role="status">
      <span>{text}</span>
      <button type="button" className="btn btn-small" aria-label="Dismiss" onClick={onDismiss}>
        ✕
      </button>
    </div>
  );
}
