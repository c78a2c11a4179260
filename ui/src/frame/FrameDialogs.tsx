import { useApp } from '../app/AppContext';
import { BusyButton } from '../components/BusyButton';
import { Dialog } from '../components/Dialog';
import { CheckField, TextField } from '../components/Field';
import { ErrorText } from '../components/ErrorText';
import { usePasswordChange } from '../gate/usePasswordChange';
import { broadcastCommand } from '../api/bus';
import { AdminPrefsDialog } from '../screens/projects/AdminPrefsDialog';
import { DemoProjectsDialog } from '../screens/projects/DemoProjectsDialog';
import { ExportKvxDialog, OpenKvxDialog } from '../screens/projects/ProjectFileDialogs';
import { TermsDialog } from '../screens/payment_applications/TermsDialog';
import { ForensicDialog } from '../screens/health_check/ForensicDialog';
import { ProjectBackupDialog } from './ProjectBackupDialog';
import type { FrameDialog } from './frameCommands';
import { SHORTCUTS } from './menus';

type Close = { onClose: () => void };

const CloseButton = ({ onClose }: Close) => (
  <button type="button" className="btn" onClick={onClose}>
    Close
  </button>
);

export function AboutDialog({ onClose }: Close) {
  const { info } = useApp();
  return (
    <Dialog title="About Korvata" onClose={onClose} width={440} actions={<CloseButton onClose={onClose} />}>
      <p className="about-version">Korvata {info?.version}</p>
      <p>Quantity surveying and commercial cost control</p>
      <p className="muted">
        Your data stays on this computer, in the workspace file you choose. Nothing is sent anywhere unless you export it or use the optional AI
        assistant.
      </p>
    </Dialog>
  );
}

export function ShortcutsDialog({ onClose }: Close) {
  return (
    <Dialog title="Keyboard shortcuts" onClose={onClose} width={520} actions={<CloseButton onClose={onClose} />}>
      <table className="plain-table">
        <tbody>
          {SHORTCUTS.map(([key, what]) => (
            <tr key={key}>
              <th scope="row">
                <kbd>{key}</kbd>
              </th>
              <td>{what}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Dialog>
  );
}

export function CommandReferenceDialog({ onClose }: Close) {
  const { catalogue } = useApp();
  return (
    <Dialog title="Command reference" onClose={onClose} width={620} actions={<CloseButton onClose={onClose} />}>
      <p>Type a command in the command line (Ctrl+K) and press Enter.</p>
      <div className="reference">
        {catalogue?.stages.map((stage) => (
          <section key={stage.no} className="reference-stage">
            <h3 className="reference-title">
              {stage.no} · {stage.title}
            </h3>
            <table className="plain-table">
              <tbody>
                {catalogue.modules
                  .filter((m) => m.stage === stage.no)
                  .map((m) => (
                    <tr key={m.key}>
                      <th scope="row">
                        <code>{m.alias}</code>
                      </th>
                      <td>
                        {m.title}
                        {m.available ? '' : ' (later update)'}
                      </td>
                    </tr>
                  ))}
              </tbody>
            </table>
          </section>
        ))}
      </div>
    </Dialog>
  );
}

export function ChangePasswordDialog({ onClose }: Close) {
  const form = usePasswordChange(onClose);
  return (
    <Dialog
      title="Change password"
      onClose={onClose}
      width={440}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <BusyButton primary busy={form.busy} onClick={form.submit}>
            Change password
          </BusyButton>
        </>
      }
    >
      <form
        className="form-stack"
        onSubmit={(e) => {
          e.preventDefault();
          form.submit();
        }}
      >
        <TextField label="Current password" type="password" value={form.current} onChange={form.setCurrent} autoComplete="current-password" autoFocusFirst />
        <TextField label="New password" type="password" value={form.next} onChange={form.setNext} hint="At least 10 characters." autoComplete="new-password" />
        <TextField label="Confirm new password" type="password" value={form.confirm} onChange={form.setConfirm} autoComplete="new-password" />
        <button type="submit" hidden />
        <ErrorText text={form.error} />
      </form>
    </Dialog>
  );
}

export function PreferencesDialog({ onClose }: Close) {
  const { prefs, setPref } = useApp();
  return (
    <Dialog title="User preferences" onClose={onClose} width={440} actions={<CloseButton onClose={onClose} />}>
      <div className="form-stack">
        <CheckField label="Module bar: icons only" checked={prefs.iconsOnly} onChange={(v) => setPref('iconsOnly', v)} />
        <CheckField label="Show the bottom details pane" checked={prefs.detailsPane} onChange={(v) => setPref('detailsPane', v)} />
        <CheckField label="Show the command line" checked={prefs.commandLine} onChange={(v) => setPref('commandLine', v)} />
        <p className="muted">Preferences are saved with your user in this workspace.</p>
      </div>
    </Dialog>
  );
}

const LATER_TITLES: Partial<Record<FrameDialog, string>> = {};

/** A dialog whose content comes with a later subsystem. */
export function LaterDialog({ kind, file, onClose }: Close & { kind: FrameDialog; file?: string | null }) {
  return (
    <Dialog title={LATER_TITLES[kind] ?? kind} onClose={onClose} width={460} actions={<CloseButton onClose={onClose} />}>
      {file && <p className="muted">{file}</p>}
      <p>This dialog arrives in a later update of Korvata. Updates install automatically — it will appear here when it is ready.</p>
    </Dialog>
  );
}

export function FrameDialogHost({ dialog, file, onClose }: Close & { dialog: FrameDialog | null; file?: string | null }) {
  switch (dialog) {
    case null:
      return null;
    case 'about':
      return <AboutDialog onClose={onClose} />;
    case 'shortcuts':
      return <ShortcutsDialog onClose={onClose} />;
    case 'commandReference':
      return <CommandReferenceDialog onClose={onClose} />;
    case 'changePassword':
      return <ChangePasswordDialog onClose={onClose} />;
    case 'preferences':
      return <PreferencesDialog onClose={onClose} />;
    case 'adminPrefs':
      return <AdminPrefsDialog onClose={onClose} />;
    case 'demoProjects':
      return <DemoProjectsDialog onClose={onClose} />;
    case 'kvxExport':
      return <ExportKvxDialog onClose={onClose} />;
    case 'kvxOpen':
      return <OpenKvxDialog file={file} onClose={onClose} />;
    case 'restore':
      return <OpenKvxDialog mode="restore" onClose={onClose} />;
    case 'forensic':
      return <ForensicDialog onClose={onClose} />;
    case 'projectBackup':
      return <ProjectBackupDialog onClose={onClose} />;
    case 'terms':
      return (
        <TermsDialog
          onClose={() => {
            onClose();
            broadcastCommand('refresh');
          }}
        />
      );
    default:
      return <LaterDialog kind={dialog} file={file} onClose={onClose} />;
  }
}
