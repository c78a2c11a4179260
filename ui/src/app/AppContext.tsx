import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { api } from '../api/generated/api';
import { errorText, forgetStarted, settledStart, unwrapResult } from '../api/client';
import type { Access, AppInfo, ModuleCatalogue, Session, WorkspaceStatus } from '../api/types';
import { accessFor } from './access';
import { DEFAULT_PREFS, PREFS_KEY, readPrefs, type Prefs } from './prefs';
import type { OpenProject, SelectedItem } from './projects';

/** Whether the newest change of the shown screen was saved; the header and status bar say it. */
export type SaveStatus = { kind: 'saved' } | { kind: 'saving' } | { kind: 'failed'; text: string };

export interface AppContextValue {
  info: AppInfo | null;
  catalogue: ModuleCatalogue | null;
  status: WorkspaceStatus | null;
  /** The failure of the calls made at start, shown by the gate. */
  startError: string;
  session: Session | null;
  /** Locked by the idle watch: the lock card stands before the frame. */
  locked: boolean;
  openProjects: OpenProject[];
  activeWindow: string;
  selectedProject: OpenProject | null;
  selectedItem: SelectedItem | null;
  prefs: Prefs;
  /** A project file handed over by the system, waiting for the project-file dialog. */
  pendingProjectFile: string | null;
  saveStatus: SaveStatus;
  refreshStatus(): Promise<void>;
  setSession(session: Session | null): void;
  setLocked(locked: boolean): void;
  openWindow(key: string): void;
  setOpenProjects(projects: OpenProject[]): void;
  setSelectedProject(project: OpenProject | null): void;
  setSelectedItem(item: SelectedItem | null): void;
  setPref<K extends keyof Prefs>(key: K, value: Prefs[K]): void;
  setPendingProjectFile(path: string | null): void;
  setSaveStatus(status: SaveStatus): void;
  access(key: string): Access;
  canWrite(key: string): boolean;
}

const AppContext = createContext<AppContextValue | null>(null);

interface StartAnswers {
  info: AppInfo;
  catalogue: ModuleCatalogue;
  status: WorkspaceStatus;
  session: Session | null;
}

// The start calls' results when every one needed has come back before the
// page's first drawing (the start script sent them while the page script was
// loading): the gate then draws its card at once. Read once per page.
let startAnswers: StartAnswers | null | undefined;
function answeredAtStart(): StartAnswers | null {
  if (startAnswers !== undefined) return startAnswers;
  startAnswers = null;
  const info = settledStart<AppInfo>('app_info');
  const catalogue = settledStart<ModuleCatalogue>('list_modules');
  const status = settledStart<WorkspaceStatus>('workspace_status');
  const session = status?.value.open ? settledStart<Session | null>('current_session') : { value: null };
  if (info && catalogue && status && session) {
    startAnswers = { info: info.value, catalogue: catalogue.value, status: status.value, session: session.value };
    forgetStarted();
  }
  return startAnswers;
}

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp outside AppProvider');
  return value;
}

export function AppProvider({ children }: { children: ReactNode }) {
  const [answered] = useState(answeredAtStart);
  const [info, setInfo] = useState<AppInfo | null>(answered?.info ?? null);
  const [catalogue, setCatalogue] = useState<ModuleCatalogue | null>(answered?.catalogue ?? null);
  const [status, setStatus] = useState<WorkspaceStatus | null>(answered?.status ?? null);
  const [startError, setStartError] = useState('');
  const [session, setSessionState] = useState<Session | null>(answered?.session ?? null);
  const [locked, setLocked] = useState(false);
  const [openProjects, setOpenProjects] = useState<OpenProject[]>([]);
  const [activeWindow, setActiveWindow] = useState('projects');
  const [selectedProject, setSelectedProject] = useState<OpenProject | null>(null);
  const [selectedItem, setSelectedItem] = useState<SelectedItem | null>(null);
  const [prefs, setPrefs] = useState<Prefs>(DEFAULT_PREFS);
  const [pendingProjectFile, setPendingProjectFile] = useState<string | null>(null);
  const [saveStatus, setSaveStatus] = useState<SaveStatus>({ kind: 'saved' });
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;

  const refreshStatus = useCallback(async () => {
    try {
      setStatus(unwrapResult(await api.workspaceStatus()));
      setStartError('');
    } catch (error) {
      setStartError(errorText(error));
    }
  }, []);

  const setSession = useCallback((next: Session | null) => {
    setSessionState(next);
    if (!next) {
      setLocked(false);
      setOpenProjects([]);
      setSelectedProject(null);
      setSelectedItem(null);
      setSaveStatus({ kind: 'saved' });
      setActiveWindow('projects');
    }
  }, []);

  // Start: the version, the catalogue, the workspace and whoever is still
  // signed in, asked for at once in this order (the desktop shell logs the
  // page's first call), so that the gate's first card waits for no answer in
  // turn. The session counts only with a workspace open. Nothing is asked when
  // the answers were in before the first drawing.
  useEffect(() => {
    if (answered) return;
    let live = true;
    (async () => {
      try {
        const infoCall = api.appInfo();
        const modulesCall = api.listModules();
        const statusCall = api.workspaceStatus();
        const sessionCall = api.currentSession();
        sessionCall.catch(() => {});
        const [appInfo, modules, statusResult] = await Promise.all([infoCall, modulesCall, statusCall]);
        if (!live) return;
        setInfo(appInfo);
        setCatalogue(modules);
        const first = unwrapResult(statusResult);
        if (first.open) {
          const current = unwrapResult(await sessionCall);
          if (live) setSessionState(current);
        }
        if (live) setStatus(first);
      } catch (error) {
        if (live) setStartError(errorText(error));
      }
    })();
    return () => {
      live = false;
    };
  }, [answered]);

  // Preferences follow the signed-in user.
  const userId = session?.userId ?? null;
  useEffect(() => {
    if (userId === null) {
      setPrefs(DEFAULT_PREFS);
      return;
    }
    let live = true;
    api.getUserSettings().then(
      (result) => {
        if (live && result.status === 'ok') setPrefs(readPrefs(result.data[PREFS_KEY]));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [userId]);

  const setPref = useCallback(<K extends keyof Prefs>(key: K, value: Prefs[K]) => {
    const next = { ...prefsRef.current, [key]: value };
    prefsRef.current = next;
    setPrefs(next);
    api.setUserSetting(PREFS_KEY, JSON.stringify(next)).catch(() => {});
  }, []);

  const value = useMemo<AppContextValue>(
    () => ({
      info,
      catalogue,
      status,
      startError,
      session,
      locked,
      openProjects,
      activeWindow,
      selectedProject,
      selectedItem,
      prefs,
      pendingProjectFile,
      saveStatus,
      refreshStatus,
      setSession,
      setLocked,
      openWindow: setActiveWindow,
      setOpenProjects,
      setSelectedProject,
      setSelectedItem,
      setPref,
      setPendingProjectFile,
      setSaveStatus,
      access: (key) => accessFor(session, key),
      canWrite: (key) => accessFor(session, key) === 'write',
    }),
    [info, catalogue, status, startError, session, locked, openProjects, activeWindow, selectedProject, selectedItem, prefs, pendingProjectFile, saveStatus, refreshStatus, setSession, setPref],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
