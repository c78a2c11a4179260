// The contractual notices of the open project: drafting from a template, the
// notice editor with its claim link, the time-bar labels, letters, and the
// templates dialog.
import { useCallback, useEffect, useState } from 'react';
import { onCommand } from '../../api/bus';
import { saveDialog } from '../../api/bridge';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { Notice, NoticeTemplate } from '../../api/registers';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { NeedsProject } from '../../components/NeedsProject';
import { labelOf, optionsOf } from '../../components/statusLabels';
import { claimLabel, daysOf, letterFileName, sentText, templateLabel, templatesByForm, timeBarLabel } from '../../subsystems/registers/registerLogic';
import { TemplatesDialog } from './TemplatesDialog';
import '../../styles/registers.css';

export function NoticesWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="contractual notices" />;
  const project = openProjects[0];
  return <NoticesScreen key={project.id} projectId={project.id} code={project.code} />;
}

function NoticesScreen({ projectId, code }: { projectId: number; code: string }) {
  const { canWrite } = useApp();
  const writable = canWrite('notices');
  const data = useProjectData<Notice[]>(projectId, async (id) => unwrapResult(await api.listNotices(id)));
  const [templates, setTemplates] = useState<NoticeTemplate[]>([]);
  const [chosen, setChosen] = useState('');
  const [editing, setEditing] = useState<Notice | null>(null);
  const [deleting, setDeleting] = useState<Notice | null>(null);
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [claims, setClaims] = useState<{ id: number; label: string }[]>([]);
  const [ownError, setOwnError] = useState('');

  const loadTemplates = useCallback(async () => {
    try {
      setTemplates(unwrapResult(await api.listNoticeTemplates()));
    } catch {
      setTemplates([]);
    }
  }, []);
  useEffect(() => void loadTemplates(), [loadTemplates, templatesOpen]);

  useEffect(() => {
    void (async () => {
      try {
        const view = unwrapResult(await api.listRegister(projectId, 'claims'));
        setClaims(view.rows.map((r) => ({ id: r.id, label: claimLabel(r) })));
      } catch {
        setClaims([]);
      }
    })();
  }, [projectId, data.data]);

  useEffect(() => onCommand((name) => name === 'notices:templates' && setTemplatesOpen(true), 'notices'), []);

  const newNotice = async () => {
    try {
      setEditing(unwrapResult(await api.draftNotice(projectId, Number(chosen))));
      setOwnError('');
    } catch (e) {
      setOwnError(errorText(e));
    }
  };

  const letter = async (n: Notice) => {
    const path = await saveDialog({ defaultPath: letterFileName(code, n.no), filters: [{ name: 'Word document', extensions: ['docx'] }] });
    if (!path || n.id == null) return;
    try {
      unwrapResult(await api.exportNoticeLetter(n.id, path));
      setOwnError('');
    } catch (e) {
      setOwnError(errorText(e));
    }
  };

  const notices = data.data ?? [];
  return (
    <div className="notices-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Notices">
        {writable && (
          <>
            <select aria-label="Template" value={chosen} onChange={(e) => setChosen(e.target.value)}>
              <option value="">Choose a template…</option>
              {templatesByForm(templates).map(([form, list]) => (
                <optgroup key={form} label={form}>
                  {list.map((t) => (
                    <option key={t.id} value={String(t.id)}>
                      {templateLabel(t)}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
            <button type="button" className="btn btn-primary" disabled={!chosen} onClick={() => void newNotice()}>
              New notice
            </button>
          </>
        )}
        <button type="button" className="btn" onClick={() => setTemplatesOpen(true)}>
          Templates…
        </button>
      </div>
      <ErrorText text={editing || deleting ? '' : data.error || ownError} />
      <div className="table-frame">
      <table className="register-table" aria-label="Notices">
        <thead>
          <tr>
            {['No.', 'Subject', 'Clause', 'To', 'Event', 'Time-bar', 'Sent', 'Status', '', ''].map((h, i) => (
              <th key={i}>{h}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {notices.map((n) => {
            const label = timeBarLabel(n.timeBarState ?? null);
            return (
              <tr key={n.id} onDoubleClick={writable ? () => setEditing(n) : undefined}>
                <td>
                  <strong>{n.no}</strong>
                </td>
                <td className="one-line">{n.subject}</td>
                <td>{n.clause}</td>
                <td className="one-line">{n.recipient}</td>
                <td>{n.eventDate}</td>
                <td>{n.timeBar}</td>
                <td>{sentText(n)}</td>
                <td>{labelOf('notice', n.status)}</td>
                <td>{label && <span className={`tone-${label.tone}`}>{label.text}</span>}</td>
                <td>
                  <button type="button" className="btn btn-small" onClick={() => void letter(n)}>
                    Letter…
                  </button>
                  {writable && (
                    <button type="button" className="btn btn-small" onClick={() => setDeleting(n)}>
                      Delete
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      </div>
      {data.data && notices.length === 0 && <p className="window-note">No notices yet. Choose a template to draft one.</p>}
      <p className="muted">
        The time-bar is the event date plus the template's notice period. A notice counts as given on the date it is sent; a sent notice
        linked to a claim records the notice date in the claims register.
      </p>
      {editing && (
        <NoticeEditor
          initial={editing}
          claims={claims}
          error={data.error}
          onClose={() => setEditing(null)}
          onSave={async (n) => {
            if (await data.change((v) => api.saveNotice(projectId, v, n))) setEditing(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDelete
          title="Delete notice"
          message={`Delete notice ${deleting.no}?`}
          onClose={() => setDeleting(null)}
          onConfirm={() => deleting.id !== null && void data.change((v) => api.deleteNotice(deleting.id as number, v))}
        />
      )}
      {templatesOpen && <TemplatesDialog writable={writable} onClose={() => setTemplatesOpen(false)} />}
    </div>
  );
}

function NoticeEditor({
  initial,
  claims,
  error,
  onClose,
  onSave,
}: {
  initial: Notice;
  claims: { id: number; label: string }[];
  error: string;
  onClose: () => void;
  onSave: (n: Notice) => Promise<void>;
}) {
  const [n, setN] = useState(initial);
  const [days, setDays] = useState(String(initial.days));
  const text = (label: string, key: 'no' | 'clause' | 'recipient' | 'subject') => (
    <label>
      <span>{label}</span>
      <input value={n[key]} onChange={(e) => setN({ ...n, [key]: e.target.value })} />
    </label>
  );
  return (
    <FormDialog title={initial.id === null ? 'New notice' : `Notice ${initial.no}`} onClose={onClose} width={720} onConfirm={() => onSave({ ...n, days: daysOf(days) })}>
      <div className="register-form">
        {text('No.', 'no')}
        {text('Clause', 'clause')}
        <label>
          <span>Event date</span>
          <input type="date" value={n.eventDate ?? ''} onChange={(e) => setN({ ...n, eventDate: e.target.value || null })} />
        </label>
        <label>
          <span>Time-bar (days)</span>
          <input inputMode="numeric" value={days} onChange={(e) => setDays(e.target.value)} />
        </label>
        {text('To', 'recipient')}
        <label>
          <span>Status</span>
          <select value={n.status} onChange={(e) => setN({ ...n, status: e.target.value })}>
            {optionsOf('notice').map(({ value, label }) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>Sent on</span>
          <input type="date" value={n.date ?? ''} onChange={(e) => setN({ ...n, date: e.target.value || null })} />
        </label>
        {text('Subject', 'subject')}
        <label className="wide">
          <span>Claim (register)</span>
          <select value={n.claimId === null ? '' : String(n.claimId)} onChange={(e) => setN({ ...n, claimId: e.target.value ? Number(e.target.value) : null })}>
            <option value="">—</option>
            {claims.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label className="wide">
          <span>Letter</span>
          <textarea rows={14} value={n.body} title="Placeholders such as {{details}} can be replaced by typing over them." onChange={(e) => setN({ ...n, body: e.target.value })} />
          <small className="muted">Placeholders such as {'{{details}}'} can be replaced by typing over them.</small>
        </label>
      </div>
      <ErrorText text={error} />
    </FormDialog>
  );
}
