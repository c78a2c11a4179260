// "Thresholds & issues": the project's four cost-control thresholds and the
// register of the issues the checks raise, with "Check now" and an editor
// for an issue's status, assignee and note.
import { useEffect, useState } from 'react';
import type { IssueRow, ThresholdsDto } from '../../api/control';
import type { ProjectMember } from '../../api/projects';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { BusyButton } from '../../components/BusyButton';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { useAction } from '../../components/useAction';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import { labelOf, optionsOf } from '../../components/statusLabels';
import { CHECKS_HELP, dtoOf, formDiffers, formOf, refreshMessage, visibleIssues, type ThresholdsForm } from './logic';
import '../../styles/control.css';

export function ThresholdsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="thresholds and issues" />;
  return <ThresholdsScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

interface Loaded {
  thresholds: ThresholdsDto;
  issues: IssueRow[];
}

function ThresholdsScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('thresholds');
  const data = useProjectData<Loaded>(projectId, async (id) => {
    const [thresholds, issues] = await Promise.all([api.getThresholds(id), api.listIssues(id)]);
    return { thresholds: unwrapResult(thresholds), issues: unwrapResult(issues) };
  });
  const [form, setForm] = useState<ThresholdsForm | null>(null);
  const [showAll, setShowAll] = useState(false);
  const action = useAction();
  const [message, setMessage] = useState('');
  const [editing, setEditing] = useState<IssueRow | null>(null);
  const [members, setMembers] = useState<ProjectMember[]>([]);

  const loaded = data.data?.thresholds;
  useEffect(() => {
    if (loaded) setForm(formOf(loaded));
  }, [loaded]);
  useEffect(() => {
    if (!writable) return;
    void api.listProjectMembers(projectId).then((r) => setMembers(r.status === 'ok' ? r.data : []));
  }, [projectId, writable]);

  const save = async () => {
    if (!form) return;
    await action.run(async () => {
      setMessage('');
      await data.change((v) => api.setThresholds(projectId, v, dtoOf(form)));
    });
  };
  const checkNow = () =>
    action.run(async () => {
      setMessage('');
      try {
        const created = unwrapResult(await api.refreshIssues(projectId));
        setMessage(refreshMessage(created));
        await data.reload();
      } catch (e) {
        setMessage(errorText(e));
      }
    });

  const set = (key: keyof ThresholdsForm) => (value: string) => setForm((f) => (f ? { ...f, [key]: value } : f));
  const issues = visibleIssues(data.data?.issues ?? [], showAll);
  return (
    <div className="control-window">
      <ErrorText text={data.error} />
      {form && loaded && (
        <section aria-label="Thresholds">
          <div className="control-thresholds">
            <TextField label="CPI below" value={form.cpi} onChange={set('cpi')} disabled={!writable} />
            <TextField label="SPI below" value={form.spi} onChange={set('spi')} disabled={!writable} />
            <TextField label="VO pending over (days)" type="number" value={form.voAge} onChange={set('voAge')} disabled={!writable} />
            <TextField label="Notice period (days)" type="number" value={form.noticeDays} onChange={set('noticeDays')} disabled={!writable} />
          </div>
          {writable && formDiffers(form, loaded) && (
            <BusyButton busy={action.busy} primary type="button" onClick={() => void save()}>
              Save thresholds
            </BusyButton>
          )}
        </section>
      )}
      <div className="control-toolbar" role="toolbar" aria-label="Issues">
        <CheckField label="Show resolved and closed" checked={showAll} onChange={setShowAll} />
        {writable && (
          <BusyButton busy={action.busy} type="button" onClick={() => void checkNow()}>
            Check now
          </BusyButton>
        )}
        {message && <span role="status">{message}</span>}
      </div>
      <p className="control-note">{CHECKS_HELP}</p>
      <div className="table-frame">
      <table className="control-table" aria-label="Issues">
        <thead>
          <tr>
            <th aria-label="Level" />
            <th>Title</th>
            <th>Detail</th>
            <th>Kind</th>
            <th>Status</th>
            <th>Assignee</th>
            <th>Note</th>
            <th>Raised</th>
          </tr>
        </thead>
        <tbody>
          {issues.map((r) => (
            <tr key={r.id} className="issue-row" onDoubleClick={writable ? () => setEditing(r) : undefined}>
              <td>
                <span className={`issue-dot ${r.level}`} role="img" aria-label={r.level} />
              </td>
              <td>{r.title}</td>
              <td>{r.detail}</td>
              <td>{labelOf('issueKind', r.kind)}</td>
              <td>{labelOf('issue', r.status)}</td>
              <td>{r.assignee ?? ''}</td>
              <td>{r.note}</td>
              <td>{r.createdAt.slice(0, 10)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      </div>
      {data.data && issues.length === 0 && <p className="window-note">No issues.</p>}
      {editing && (
        <IssueEditor
          issue={editing}
          members={members}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void data.reload();
          }}
        />
      )}
    </div>
  );
}

function IssueEditor({ issue, members, onClose, onSaved }: { issue: IssueRow; members: ProjectMember[]; onClose: () => void; onSaved: () => void }) {
  const [status, setStatus] = useState(issue.status);
  const [assignee, setAssignee] = useState(issue.assigneeId === null ? '' : String(issue.assigneeId));
  const [note, setNote] = useState(issue.note);
  const [error, setError] = useState('');
  const options = [{ value: '', label: '(none)' }, ...members.map((m) => ({ value: String(m.userId), label: m.name }))];
  if (issue.assigneeId !== null && !members.some((m) => m.userId === issue.assigneeId)) {
    options.push({ value: String(issue.assigneeId), label: issue.assignee ?? String(issue.assigneeId) });
  }
  const save = async () => {
    const result = await api.updateIssue(issue.id, status, assignee === '' ? null : Number(assignee), note);
    if (result.status === 'ok') onSaved();
    else setError(errorText(result.error));
  };
  return (
    <FormDialog title={issue.title} onClose={onClose} onConfirm={save}>
      <SelectField label="Status" value={status} onChange={(v) => setStatus(v)} options={optionsOf('issue')} />
      <SelectField label="Assignee" value={assignee} onChange={setAssignee} options={options} />
      <TextField label="Note" value={note} onChange={setNote} />
      <ErrorText text={error} />
    </FormDialog>
  );
}
