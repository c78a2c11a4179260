import { useState } from 'react';
import { openDialog, saveDialog } from '../api/bridge';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { BusyButton } from '../components/BusyButton';
import { TextField } from '../components/Field';
import { fileNamePart } from '../components/fileName';
import { useAction } from '../components/useAction';
import { GateCard, WORKSPACE_FILTER, fileNameOf } from './GateCard';

/** The default file's folder with the company's name as the file's: "…/Korvata/My company.kvxdb". */
export function proposedPath(defaultPath: string, company: string): string {
  const cut = Math.max(defaultPath.lastIndexOf('/'), defaultPath.lastIndexOf('\\'));
  const base = fileNamePart(company);
  return base === '' ? defaultPath : `${defaultPath.slice(0, cut + 1)}${base}.kvxdb`;
}

const INTRO = 'A workspace is one file that holds your company’s project structure and all its projects. It stays on this computer.';

/** With no workspace open: open a recent one or another file, or create one. */
export function WorkspaceCard() {
  const { status, refreshStatus, setSession } = useApp();
  const recent = status?.recent ?? [];
  const [mode, setMode] = useState<'open' | 'create'>(recent.length === 0 ? 'create' : 'open');
  const [name, setName] = useState('My company');
  const [currency, setCurrency] = useState('SAR');
  // The file follows the company's name until one is typed or chosen.
  const [chosen, setChosen] = useState<string | null>(null);
  const path = chosen ?? proposedPath(status?.defaultPath ?? '', name);
  const setPath = setChosen;
  const { busy, error, run } = useAction();

  const afterSwitch = async () => {
    setSession(null);
    await refreshStatus();
  };

  const openPath = (file: string) =>
    run(async () => {
      unwrapResult(await api.openWorkspace(file));
      await afterSwitch();
    });

  const openOther = async () => {
    const file = await openDialog({ title: 'Open a workspace', filters: [WORKSPACE_FILTER] });
    if (file) await openPath(file);
  };

  const browse = async () => {
    const file = await saveDialog({ title: 'New workspace file', defaultPath: path, filters: [WORKSPACE_FILTER] });
    if (file) setPath(file.toLowerCase().endsWith('.kvxdb') ? file : `${file}.kvxdb`);
  };

  const create = () =>
    run(async () => {
      unwrapResult(await api.createWorkspace(path, name, 'SA', currency));
      await afterSwitch();
    });

  if (mode === 'open') {
    return (
      <GateCard
        title="Open a workspace"
        intro={INTRO}
        notice={status?.error ?? ''}
        error={error}
        actions={
          <>
            <button type="button" className="btn" onClick={() => setMode('create')} disabled={busy}>
              New workspace…
            </button>
            <button type="button" className="btn" onClick={openOther} disabled={busy}>
              Open another workspace…
            </button>
          </>
        }
      >
        <ul className="recent-list" aria-label="Recent workspaces">
          {recent.map((file) => (
            <li key={file}>
              <button type="button" className="recent" title={file} aria-label={`${fileNameOf(file)} — ${file}`} onClick={() => openPath(file)} disabled={busy}>
                <span className="recent-name">{fileNameOf(file)}</span>
                <span className="recent-path">
                  {' — '}
                  {file}
                </span>
              </button>
            </li>
          ))}
        </ul>
      </GateCard>
    );
  }

  return (
    <GateCard
      title="Create a workspace"
      intro={INTRO}
      notice={status?.error ?? ''}
      error={error}
      onSubmit={create}
      actions={
        <>
          {recent.length > 0 && (
            <button type="button" className="btn" onClick={() => setMode('open')} disabled={busy}>
              Back
            </button>
          )}
          <button type="button" className="btn" onClick={openOther} disabled={busy}>
            Open existing…
          </button>
          <BusyButton type="submit" primary busy={busy}>
            Create workspace
          </BusyButton>
        </>
      }
    >
      <TextField label="Company / workspace name" value={name} onChange={setName} required autoFocusFirst />
      <TextField
        label="Default currency"
        value={currency}
        onChange={(v) => setCurrency(v.toUpperCase())}
        maxLength={3}
        required
        className="input-code"
      />
      <div className="field-with-button">
        <TextField label="File" value={path} onChange={setPath} />
        <button type="button" className="btn" onClick={browse} disabled={busy}>
          Browse…
        </button>
      </div>
    </GateCard>
  );
}
