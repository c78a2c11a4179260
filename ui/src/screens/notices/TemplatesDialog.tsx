// The workspace's notice templates: built-ins are copied, own templates edited
// and deleted.
import { useCallback, useEffect, useState } from 'react';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { NoticeTemplate } from '../../api/registers';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { daysOf } from '../../subsystems/registers/registerLogic';

export function TemplatesDialog({ writable, onClose }: { writable: boolean; onClose: () => void }) {
  const [templates, setTemplates] = useState<NoticeTemplate[]>([]);
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<NoticeTemplate | null>(null);

  const load = useCallback(async () => {
    try {
      setTemplates(unwrapResult(await api.listNoticeTemplates()));
    } catch (e) {
      setError(errorText(e));
    }
  }, []);
  useEffect(() => void load(), [load]);

  const remove = async (t: NoticeTemplate) => {
    try {
      unwrapResult(await api.deleteNoticeTemplate(t.id as number));
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
    await load();
  };

  return (
    <Dialog
      title="Notice templates (contract forms)"
      onClose={onClose}
      width={920}
      actions={
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      }
    >
      <ErrorText text={editing ? '' : error} />
      <table className="register-table templates-table" aria-label="Notice templates">
        <thead>
          <tr>
            <th>Contract form</th>
            <th>Clause</th>
            <th>Title</th>
            <th>Time-bar</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {templates.map((t) => (
            <tr key={t.id}>
              <td>{t.form}</td>
              <td>{t.clause}</td>
              <td>{t.title}</td>
              <td>{t.days === 0 ? '—' : `${t.days} d`}</td>
              <td>
                {writable && t.builtin && (
                  <button type="button" className="btn btn-small" onClick={() => setEditing({ ...t, id: null, builtin: false, title: `${t.title} (copy)` })}>
                    Copy
                  </button>
                )}
                {writable && !t.builtin && (
                  <>
                    <button type="button" className="btn btn-small" onClick={() => setEditing(t)}>
                      Edit
                    </button>
                    <button type="button" className="btn btn-small" onClick={() => void remove(t)}>
                      Delete
                    </button>
                  </>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {editing && (
        <TemplateEditor
          initial={editing}
          onClose={() => setEditing(null)}
          onSave={async (t) => {
            try {
              unwrapResult(await api.saveNoticeTemplate(t));
              setError('');
              setEditing(null);
              await load();
              return '';
            } catch (e) {
              return errorText(e);
            }
          }}
        />
      )}
    </Dialog>
  );
}

function TemplateEditor({ initial, onClose, onSave }: { initial: NoticeTemplate; onClose: () => void; onSave: (t: NoticeTemplate) => Promise<string> }) {
  const [t, setT] = useState(initial);
  const [days, setDays] = useState(String(initial.days));
  const [error, setError] = useState('');
  const field = (label: string, key: 'form' | 'clause' | 'title') => (
    <label>
      <span>{label}</span>
      <input value={t[key]} onChange={(e) => setT({ ...t, [key]: e.target.value })} />
    </label>
  );
  return (
    <Dialog
      title={initial.id === null ? 'New template' : initial.title}
      onClose={onClose}
      width={720}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={async () => setError(await onSave({ ...t, days: daysOf(days) }))}>
            Save
          </button>
        </>
      }
    >
      <div className="register-form">
        {field('Contract form', 'form')}
        {field('Clause', 'clause')}
        <label>
          <span>Time-bar (days)</span>
          <input inputMode="numeric" value={days} onChange={(e) => setDays(e.target.value)} />
        </label>
        {field('Title', 'title')}
        <label className="wide">
          <span>Letter</span>
          <textarea rows={12} value={t.body} onChange={(e) => setT({ ...t, body: e.target.value })} />
          <small className="muted">Placeholders: {'{{date}} {{to}} {{project}} {{ref}} {{subject}} {{clause}} {{event_date}} {{details}} {{sender}}'}</small>
        </label>
      </div>
      <ErrorText text={error} />
    </Dialog>
  );
}
