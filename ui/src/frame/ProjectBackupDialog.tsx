// The file menu's project backup: a project, a zip file to save to, and the
// backup job followed through its progress events until it ends.
import { useEffect, useRef, useState } from 'react';
import { saveDialog } from '../api/bridge';
import { errorText, listenEvent, unwrapResult } from '../api/client';
import { JOB_PROGRESS_EVENT, api } from '../api/generated/api';
import type { EpsTree } from '../api/projects';
import type { JobProgress } from '../api/types';
import { useApp } from '../app/AppContext';
import { Dialog } from '../components/Dialog';
import { ErrorText } from '../components/ErrorText';
import { SelectField } from '../components/Field';

const KIND = 'project-backup';
const ZIP_FILTER = { name: 'Zip archive', extensions: ['zip'] };

/** What the dialog says of the job's last report: a status line or an error. */
export function backupOutcome(job: JobProgress | null): { status: string; error: string } {
  switch (job?.status) {
    case 'done':
      return { status: 'The backup was saved.', error: '' };
    case 'failed':
      return { status: '', error: job.error || 'The backup failed.' };
    case 'cancelled':
      return { status: 'The backup was cancelled; no file was written.', error: '' };
    default:
      return { status: '', error: '' };
  }
}

/**
 * The progress reports of the backup job the dialog started. Reports can
 * arrive before the start call has answered with the job's id, so those of
 * other jobs of the kind are kept until `follow` names the one to show.
 */
function useBackupJob() {
  const [job, setJob] = useState<JobProgress | null>(null);
  const followed = useRef<string | null>(null);
  const early = useRef(new Map<string, JobProgress>());

  useEffect(() => {
    let off: (() => void) | null = null;
    let closed = false;
    void listenEvent<JobProgress>(JOB_PROGRESS_EVENT, (p) => {
      if (p.kind !== KIND) return;
      if (p.jobId === followed.current) setJob(p);
      else if (followed.current === null) early.current.set(p.jobId, p);
    }).then((unsubscribe) => {
      if (closed) unsubscribe();
      else off = unsubscribe;
    });
    return () => {
      closed = true;
      off?.();
    };
  }, []);

  const reset = () => {
    followed.current = null;
    early.current.clear();
    setJob(null);
  };
  const follow = (jobId: string) => {
    followed.current = jobId;
    const seen = early.current.get(jobId) ?? null;
    early.current.clear();
    setJob((current) => seen ?? current);
  };
  return { job, reset, follow };
}

export function ProjectBackupDialog({ onClose }: { onClose: () => void }) {
  const { openProjects } = useApp();
  const [tree, setTree] = useState<EpsTree | null>(null);
  const [chosen, setChosen] = useState(openProjects.length === 1 ? String(openProjects[0].id) : '');
  const [starting, setStarting] = useState(false);
  const [startError, setStartError] = useState('');
  const { job, reset, follow } = useBackupJob();

  useEffect(() => {
    api.getEpsTree().then(
      (r) => r.status === 'ok' && setTree(r.data),
      () => {},
    );
  }, []);

  const running = starting || job?.status === 'running';
  const outcome = backupOutcome(job);

  const save = async () => {
    const code = tree?.projects.find((p) => String(p.id) === chosen)?.code;
    const path = await saveDialog({ defaultPath: code ? `${code} backup.zip` : 'Project backup.zip', filters: [ZIP_FILTER] });
    if (!path) return;
    reset();
    setStartError('');
    setStarting(true);
    try {
      follow(unwrapResult(await api.startProjectBackup(Number(chosen), path)));
    } catch (e) {
      setStartError(errorText(e));
    } finally {
      setStarting(false);
    }
  };

  const options = [{ value: '', label: 'Choose a project…' }, ...(tree?.projects ?? []).map((p) => ({ value: String(p.id), label: `${p.code} — ${p.name}` }))];
  return (
    <Dialog
      title="Back up a project (Excel by folder, .zip)"
      onClose={onClose}
      width={500}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
          <button type="button" className="btn btn-primary" disabled={!chosen || running} onClick={() => void save()}>
            Save as…
          </button>
        </>
      }
    >
      <div className="form-stack">
        <SelectField label="Project" value={chosen} onChange={setChosen} options={options} disabled={running} />
        <p className="muted">Excel workbooks in folders 01_Project … 08_Reports, plus the project&apos;s .kvx file, in one zip.</p>
        {job?.status === 'running' && (
          <div className="backup-progress">
            <progress max={100} value={job.progress} aria-label="Backup progress" />
            <span>{job.message}</span>
            <span>{job.progress} %</span>
            <button type="button" className="btn btn-small" onClick={() => void api.cancelJob(job.jobId)}>
              Cancel
            </button>
          </div>
        )}
        {outcome.status && <p role="status">{outcome.status}</p>}
        <ErrorText text={startError || outcome.error} />
      </div>
    </Dialog>
  );
}
