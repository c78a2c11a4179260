// How the frame runs a command name (from a menu, the toolbar, a keyword of the
// command line or a key). The plan is worked out here, without the page, so
// that it can be tested as a table; Frame carries it out.

export type FrameDialog =
  | 'changePassword'
  | 'shortcuts'
  | 'about'
  | 'preferences'
  | 'terms'
  | 'forensic'
  | 'demoProjects'
  | 'adminPrefs'
  | 'commandReference'
  | 'kvxOpen'
  | 'kvxExport'
  | 'projectBackup'
  | 'restore';

export type FrameAction =
  | 'closeProjects'
  | 'switchWorkspace'
  | 'logout'
  | 'copy'
  | 'cut'
  | 'refresh'
  | 'checkUpdates'
  | 'diagnostics'
  | 'toggleDetails'
  | 'toggleIcons'
  | 'toggleCommandLine';

export interface FramePlan {
  /** Open this window first (when it is not the active one). */
  window?: string;
  /** Then broadcast the command on the bus. */
  broadcast?: boolean;
  /** The window whose screen the broadcast is for: it waits until that screen says it is ready. */
  target?: string;
  dialog?: FrameDialog;
  action?: FrameAction;
  /** The register named by a "registers:" command; the command itself carries it to the registers screen. */
  register?: string;
}

const DIALOGS = new Set<FrameDialog>([
  'changePassword',
  'shortcuts',
  'about',
  'preferences',
  'terms',
  'forensic',
  'demoProjects',
  'adminPrefs',
  'commandReference',
  'kvxOpen',
  'kvxExport',
  'projectBackup',
  'restore',
]);

const ACTIONS: Record<string, FrameAction> = {
  closeProjects: 'closeProjects',
  switchWorkspace: 'switchWorkspace',
  logout: 'logout',
  'edit:copy': 'copy',
  'edit:cut': 'cut',
  refresh: 'refresh',
  checkUpdates: 'checkUpdates',
  diagnostics: 'diagnostics',
  toggleDetails: 'toggleDetails',
  toggleIcons: 'toggleIcons',
  toggleCommandLine: 'toggleCommandLine',
};

export function planFrameCommand(name: string, activeWindow: string): FramePlan {
  // A command for a window: open it, then deliver once its screen is ready.
  const into = (key: string): FramePlan => ({
    ...(activeWindow === key ? {} : { window: key }),
    broadcast: true,
    target: key,
  });
  if (name === 'newProject' || name === 'editProject') return into('projects');
  if (name === 'saveNow') return {};
  if (ACTIONS[name]) return { action: ACTIONS[name] };
  if (DIALOGS.has(name as FrameDialog)) return { dialog: name as FrameDialog };
  if (name.startsWith('ipc:')) return into('payment_applications');
  if (name.startsWith('registers:')) return { ...into('registers'), register: name.slice('registers:'.length) };
  if (name === 'pricing:library') return into('boq_pricing');
  if (name === 'pricing:productivity') return into('rate_analysis');
  if (name.startsWith('reports:')) return into('reports');
  if (name.startsWith('notices:')) return into('notices');
  if (name.startsWith('ask_ai:')) return into('ask_ai');
  if (name.startsWith('boq:')) return into('boq');
  return { broadcast: true };
}

/** "Korvata diagnostics YYYY-MM-DD.zip" with today's date in UTC. */
export function diagnosticsFileName(now: Date): string {
  return `Korvata diagnostics ${now.toISOString().slice(0, 10)}.zip`;
}
