// The project-file dialogs of the file menu: the export of a project to a
// .kvx file, and the opening of one (or of the project file inside a project
// backup zip) as a new project or its merge into the same project here.
import { useCallback, useEffect, useId, useState } from 'react';
import { openDialog, saveDialog } from '../../api/bridge';
import { api } from '../../api/generated/api';
import { unwrapResult } from '../../api/client';
import type { KvxInfo, MergeReport } from '../../api/projectFiles';
import type { EpsTree } from '../../api/projects';
import { useApp } from '../../app/AppContext';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { useAction } from '../../components/useAction';

type Close = { onClose: () => void };

const KVX_FILTER = { name: 'Korvata project', extensions: ['kvx'] };
const BACKUP_FILTER = { name: 'Project backup or project file', extensions: ['zip', 'kvx'] };

/** How the dialog was opened: a project file, or a project backup (or a project file) to restore. */
export type OpenKvxMode = 'open' | 'restore';

const OPEN_TEXTS: Record<OpenKvxMode, { title: string; note: string | null }> = {
  open: { title: 'Open project file (.kvx)', note: null },
  restore: {
    title: 'Restore project from backup',
    note: 'Choose a project backup (.zip, as Back up projects writes it) or a project file (.kvx). The project file inside is read whole; then import it as a new project or merge it into the same project here.',
  },
};

const CloseButton = ({ onClose }: Close) => (
  <button type="button" className="btn" onClick={onClose}>
    Close
  </button>
);

/** The header's second line: counts, time, author and version. */
export function kvxHeaderLine(info: KvxInfo): string {
  const at = info.exportedAt.slice(0, 16).replace('T', ' ');
  return `${info.items} BOQ items, ${info.periods} payment applications · exported ${at} by ${info.exportedBy} (version ${info.appVersion})`;
}

/** The counts of an import or merge as one sentence. */
export function reportLine(r: MergeReport): string {
  const kept = r.lockedSkipped ? `, ${r.lockedSkipped} kept (certified or paid)` : '';
  return `${r.inserted} added, ${r.updated} updated, ${r.unchanged} unchanged${kept}.`;
}

/** The file name proposed for a project's file: its code, with the marks a file name cannot hold replaced. */
/** How a merge takes the file, said before it is done. */
export const MERGE_RULE =
  'What changed only in the file since the last exchange between the two is taken, and what changed only here is kept; what changed on both sides is listed for you to choose. Certified and paid applications here are never changed.';

export function kvxFileName(code: string | undefined): string {
  const safe = (code ?? '').replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').trim();
  return `${safe && safe !== '.' && safe !== '..' ? safe : 'Project'}.kvx`;
}

export function ExportKvxDialog({ onClose }: Close) {
  const { openProjects } = useApp();
  const [tree, setTree] = useState<EpsTree | null>(null);
  const [chosen, setChosen] = useState(openProjects[0] ? String(openProjects[0].id) : '');
  const [done, setDone] = useState('');
  const action = useAction();

  useEffect(() => {
    api.getEpsTree().then(
      (r) => r.status === 'ok' && setTree(r.data),
      () => {},
    );
  }, []);

  const save = async () => {
    setDone('');
    const project = tree?.projects.find((p) => String(p.id) === chosen) ?? openProjects.find((p) => String(p.id) === chosen);
    const path = await saveDialog({ defaultPath: kvxFileName(project?.code), filters: [KVX_FILTER] });
    if (!path) return;
    const ok = await action.run(async () => unwrapResult(await api.exportKvx(Number(chosen), path)));
    if (ok !== undefined) setDone('The project file was saved.');
  };

  const options = [{ value: '', label: 'Choose a project…' }, ...(tree?.projects ?? []).map((p) => ({ value: String(p.id), label: `${p.code} — ${p.name}` }))];
  return (
    <Dialog
      title="Export project file (.kvx)"
      onClose={onClose}
      width={480}
      actions={
        <>
          <CloseButton onClose={onClose} />
          <BusyButton primary busy={action.busy} disabled={!chosen} onClick={save}>
            Save as…
          </BusyButton>
        </>
      }
    >
      <div className="form-stack">
        <SelectField label="Project" value={chosen} onChange={setChosen} options={options} />
        <p className="muted">
          The .kvx file holds the whole project and can be opened in another Korvata workspace, as a new project or merged into the same project.
        </p>
        {done && <p role="status">{done}</p>}
        <ErrorText text={action.error} />
      </div>
    </Dialog>
  );
}

function ReportView({ report }: { report: MergeReport }) {
  return (
    <>
      <p>{reportLine(report)}</p>
      {report.warnings.length > 0 && (
        <ul className="muted">
          {report.warnings.slice(0, 5).map((w, i) => (
            <li key={i}>{w}</li>
          ))}
        </ul>
      )}
    </>
  );
}

export function OpenKvxDialog({ file, mode: openMode = 'open', onClose }: Close & { file?: string | null; mode?: OpenKvxMode }) {
  const texts = OPEN_TEXTS[openMode];
  const [path, setPath] = useState(file ?? '');
  const [info, setInfo] = useState<KvxInfo | null>(null);
  const [mode, setMode] = useState<'new' | 'merge'>('new');
  const [code, setCode] = useState('');
  const [name, setName] = useState('');
  const [node, setNode] = useState<number | null>(null);
  const [report, setReport] = useState<MergeReport | null>(null);
  const [done, setDone] = useState('');
  const [imported, setImported] = useState(false);
  // Once merged, the same file merges again only to take the conflicts ticked.
  const [merged, setMerged] = useState(false);
  const [ticked, setTicked] = useState<string[]>([]);
  const action = useAction();
  const { run } = action;
  const ids = useId();

  const read = useCallback(
    async (chosen: string) => {
      setInfo(null);
      setReport(null);
      setDone('');
      setImported(false);
      setMerged(false);
      setTicked([]);
      const header = await run(async () => unwrapResult(await api.readKvxInfo(chosen)));
      if (!header) return;
      setInfo(header);
      setMode(header.matchingProject === null ? 'new' : 'merge');
      setCode(header.matchingProject === null ? header.code : `${header.code}-2`);
      setName(header.name);
    },
    [run],
  );

  useEffect(() => {
    if (file) {
      setPath(file);
      void read(file);
    }
    api.getEpsTree().then(
      (r) => r.status === 'ok' && setNode(r.data.nodes[0]?.id ?? null),
      () => {},
    );
  }, [file, read]);

  const choose = async () => {
    const chosen = await openDialog({ filters: [openMode === 'restore' ? BACKUP_FILTER : KVX_FILTER] });
    if (!chosen) return;
    setPath(chosen);
    await read(chosen);
  };

  const importNew = async () => {
    if (node === null) return;
    const r = await run(async () => unwrapResult(await api.importKvxNew(path, node, code, name)));
    if (!r) return;
    setReport(r);
    setImported(true);
    setDone(`Imported as ${code.trim()}. Open it from Projects (EPS).`);
  };

  const merge = async () => {
    const target = info?.matchingProject;
    if (target === null || target === undefined) return;
    const r = await run(async () => {
      const version = unwrapResult(await api.projectVersionOf(target));
      return unwrapResult(await api.mergeKvx(path, target, version, ticked));
    });
    if (!r) return;
    setReport(r);
    setDone('Merged.');
    setMerged(true);
    setTicked([]);
  };

  const tick = (uuid: string, on: boolean) => setTicked((t) => (on ? [...t, uuid] : t.filter((u) => u !== uuid)));
  const mergeLabel = ticked.length ? `Take ${ticked.length} selected from the file` : 'Merge';

  return (
    <Dialog
      title={texts.title}
      onClose={onClose}
      width={560}
      actions={
        <>
          <CloseButton onClose={onClose} />
          {info && mode === 'new' && (
            <BusyButton primary busy={action.busy} disabled={node === null || imported} onClick={importNew}>
              Open as new project
            </BusyButton>
          )}
          {info && mode === 'merge' && (
            <BusyButton primary busy={action.busy} disabled={merged && ticked.length === 0} onClick={merge}>
              {mergeLabel}
            </BusyButton>
          )}
        </>
      }
    >
      <div className="form-stack">
        {texts.note && <p className="muted">{texts.note}</p>}
        <div>
          <button type="button" className="btn" onClick={() => void choose()}>
            Choose file…
          </button>{' '}
          {path && <span className="muted">{path}</span>}
        </div>
        {info && (
          <>
            <p>
              <strong>
                {info.code} — {info.name}
              </strong>
            </p>
            <p>{kvxHeaderLine(info)}</p>
            <div role="radiogroup" aria-label="How to open the file">
              <div className="check-field">
                <input id={`${ids}-new`} type="radio" name="kvx-mode" checked={mode === 'new'} onChange={() => setMode('new')} />
                <label htmlFor={`${ids}-new`}> Open as a new project</label>
              </div>
              <div className="check-field">
                <input
                  id={`${ids}-merge`}
                  type="radio"
                  name="kvx-mode"
                  checked={mode === 'merge'}
                  disabled={info.matchingProject === null}
                  onChange={() => setMode('merge')}
                />
                <label htmlFor={`${ids}-merge`}> Merge into the same project here</label>
              </div>
            </div>
            {mode === 'new' ? (
              <>
                <TextField label="Code" value={code} onChange={setCode} />
                <TextField label="Name" value={name} onChange={setName} />
              </>
            ) : (
              <p className="muted">
                {MERGE_RULE}
              </p>
            )}
          </>
        )}
        {done && <p role="status">{done}</p>}
        {report && <ReportView report={report} />}
        {report && report.conflicts.length > 0 && (
          <div>
            <p>Changed here more recently — tick to take the file&apos;s version, then Merge again:</p>
            {report.conflicts.map((c) => (
              <CheckField
                key={c.uuid}
                label={`${c.table}: ${c.label || c.uuid} (here ${c.localUpdated.slice(0, 16)}, file ${c.incomingUpdated.slice(0, 16)})`}
                checked={ticked.includes(c.uuid)}
                onChange={(on) => tick(c.uuid, on)}
              />
            ))}
          </div>
        )}
        <ErrorText text={action.error} />
      </div>
    </Dialog>
  );
}
