import { useApp } from '../app/AppContext';

export function Toolbar({ onCommand }: { onCommand: (name: string) => void }) {
  const { openWindow, canWrite, access, session, prefs } = useApp();
  return (
    <div className="toolbar" role="toolbar" aria-label="Toolbar">
      <button type="button" className="tool" onClick={() => openWindow('projects')}>
        Projects
      </button>
      {canWrite('projects') && (
        <button type="button" className="tool" onClick={() => onCommand('newProject')}>
          New project
        </button>
      )}
      {access('users') !== 'none' && (
        <button type="button" className="tool" onClick={() => openWindow('users')}>
          Users
        </button>
      )}
      <button type="button" className="tool" title="Refresh data (Shift+F9)" onClick={() => onCommand('refresh')}>
        ⟲ Refresh
      </button>
      <button
        type="button"
        className="tool tool-icon"
        title="Module bar: icons only"
        aria-label="Module bar: icons only"
        aria-pressed={prefs.iconsOnly}
        onClick={() => onCommand('toggleIcons')}
      >
        ☰
      </button>
      <span className="toolbar-spacer" />
      <span className="toolbar-user">{session?.name}</span>
      <button type="button" className="tool" onClick={() => onCommand('logout')}>
        Log out
      </button>
    </div>
  );
}
