import { useApp } from '../app/AppContext';

/** "✓ All changes saved" only while the newest change was saved; else "Saving…" or what failed. */
export function SavedText({ className }: { className: string }) {
  const { saveStatus } = useApp();
  if (saveStatus.kind === 'saving') return <span className={`${className} is-saving`}>Saving…</span>;
  if (saveStatus.kind === 'failed') {
    return (
      <span className={`${className} is-failed`} title={saveStatus.text}>
        ⚠ Last change not saved
      </span>
    );
  }
  return <span className={className}>✓ All changes saved</span>;
}
