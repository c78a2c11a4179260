import { useCallback, useEffect, useRef, useState } from 'react';
import { saveDialog } from '../api/bridge';
import { broadcastCommand, dropQueuedExcept, onCommand, sendToWindow } from '../api/bus';
import { api } from '../api/generated/api';
import { unwrapResult } from '../api/client';
import { useApp } from '../app/AppContext';
import { CommandLine } from './CommandLine';
import { DetailsPane } from './DetailsPane';
import { FrameDialogHost } from './FrameDialogs';
import { Header } from './Header';
import { MenuBar, type Choice } from './MenuBar';
import { Navigator } from './Navigator';
import { StatusBar } from './StatusBar';
import { Toolbar } from './Toolbar';
import { UpdateBanner } from './UpdateBanner';
import { WindowHost } from './WindowHost';
import { diagnosticsFileName, planFrameCommand, type FrameDialog } from './frameCommands';
import { useUpdateCheck } from './useUpdateCheck';

/** The signed-in frame: header, menus, toolbar, navigator, window, details, command line, status. */
export function Frame() {
  const { activeWindow, openWindow, prefs, setPref, setSession, refreshStatus, setOpenProjects, setSelectedProject, pendingProjectFile, setPendingProjectFile } =
    useApp();
  const [dialog, setDialog] = useState<FrameDialog | null>(null);
  const [dialogFile, setDialogFile] = useState<string | null>(null);
  const updates = useUpdateCheck();
  const commandInput = useRef<HTMLInputElement>(null);
  const focusCommandLine = useRef(false);
  // The command runner stays the same function across renders; it reads the latest of these.
  const activeRef = useRef(activeWindow);
  activeRef.current = activeWindow;
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const checkRef = useRef(updates.check);
  checkRef.current = updates.check;

  const showDialog = useCallback((kind: FrameDialog) => {
    if (kind !== 'kvxOpen') setDialogFile(null);
    setDialog(kind);
  }, []);

  const runCommand = useCallback(
    (name: string) => {
      const plan = planFrameCommand(name, activeRef.current);
      if (plan.window) openWindow(plan.window);
      if (plan.broadcast) {
        // A command for a window waits until its screen is ready (it may still be loading).
        if (plan.target) sendToWindow(plan.target, name);
        else broadcastCommand(name);
      }
      if (plan.dialog) showDialog(plan.dialog);
      switch (plan.action) {
        case 'closeProjects':
          setOpenProjects([]);
          setSelectedProject(null);
          break;
        case 'switchWorkspace':
          void api.closeWorkspace().finally(() => {
            setSession(null);
            void refreshStatus();
          });
          break;
        case 'logout':
          void api.logout().finally(() => setSession(null));
          break;
        case 'copy':
        case 'cut':
          document.execCommand(plan.action);
          break;
        case 'refresh':
          void api
            .currentSession()
            .then((r) => setSession(unwrapResult(r)))
            .catch(() => {})
            .finally(() => broadcastCommand('refresh'));
          break;
        case 'checkUpdates':
          void checkRef.current(true);
          break;
        case 'diagnostics':
          void saveDialog({ title: 'Export diagnostics', defaultPath: diagnosticsFileName(new Date()), filters: [{ name: 'Zip', extensions: ['zip'] }] }).then(
            (path) => {
              if (path) api.exportDiagnostics(path).catch(() => {});
            },
          );
          break;
        case 'toggleDetails':
          setPref('detailsPane', !prefsRef.current.detailsPane);
          break;
        case 'toggleIcons':
          setPref('iconsOnly', !prefsRef.current.iconsOnly);
          break;
        case 'toggleCommandLine':
          setPref('commandLine', !prefsRef.current.commandLine);
          break;
      }
    },
    [openWindow, showDialog, setOpenProjects, setSelectedProject, setSession, refreshStatus, setPref],
  );

  const choose = (choice: Choice) => {
    if (choice.command) runCommand(choice.command);
    else if (choice.window) openWindow(choice.window);
  };

  // Commands waiting for a window the user has left are dropped.
  useEffect(() => dropQueuedExcept(activeWindow), [activeWindow]);

  // The project-file dialog opens for a handed-over file, now or when the frame starts with one waiting.
  useEffect(() => onCommand((name) => (name === 'kvxOpen' || name === 'terms') && showDialog(name)), [showDialog]);
  useEffect(() => {
    if (pendingProjectFile === null) return;
    setDialogFile(pendingProjectFile);
    setPendingProjectFile(null);
    setDialog('kvxOpen');
  }, [pendingProjectFile, setPendingProjectFile]);

  // Ctrl+K / Cmd+K to the command line, Shift+F9 refreshes.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        if (!prefs.commandLine) {
          focusCommandLine.current = true;
          setPref('commandLine', true);
        } else {
          commandInput.current?.focus();
        }
      } else if (event.shiftKey && event.key === 'F9') {
        event.preventDefault();
        runCommand('refresh');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [prefs.commandLine, setPref, runCommand]);

  useEffect(() => {
    if (prefs.commandLine && focusCommandLine.current) {
      focusCommandLine.current = false;
      commandInput.current?.focus();
    }
  }, [prefs.commandLine]);

  return (
    <div className={prefs.iconsOnly ? 'frame icons-only' : 'frame'}>
      <Header />
      <MenuBar onChoose={choose} />
      <Toolbar onCommand={runCommand} />
      <UpdateBanner state={updates.state} onInstall={() => void updates.install()} onClose={updates.dismiss} />
      <div className="frame-body">
        <Navigator />
        <div className="frame-main">
          <WindowHost />
          {prefs.detailsPane && <DetailsPane />}
        </div>
      </div>
      {prefs.commandLine && <CommandLine ref={commandInput} onCommand={runCommand} />}
      <StatusBar />
      <FrameDialogHost
        dialog={dialog}
        file={dialogFile}
        onClose={() => {
          setDialog(null);
          setDialogFile(null);
        }}
      />
    </div>
  );
}
