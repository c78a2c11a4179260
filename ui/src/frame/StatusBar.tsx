import { useApp } from '../app/AppContext';
import { SavedText } from './SavedText';

export function projectsText(count: number, first?: { code: string }): string {
  if (count === 0) return 'No project open';
  if (count === 1) return `Project: ${first!.code}`;
  return `${count} projects open (consolidated)`;
}

export function StatusBar() {
  const { status, openProjects, session } = useApp();
  const open = status?.open;
  const single = openProjects.length === 1 ? openProjects[0] : null;
  return (
    <footer className="status-bar" aria-label="Status">
      <span title={open?.path}>Workspace: {open?.name}</span>
      <span>{projectsText(openProjects.length, openProjects[0])}</span>
      <span>Data date: {single?.dataDate || '—'}</span>
      <span>IPC: —</span>
      <span>Baseline: —</span>
      <SavedText className="status-saved" />
      <span className="status-user">
        {session?.name} · {session?.edition === 'viewer' ? 'Viewer edition' : 'Full edition'}
      </span>
    </footer>
  );
}
