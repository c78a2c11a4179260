// "Dashboard inputs": the manual inputs of one project, one input type per
// tab, with a form per row, the workbook download and the two-step upload.
// Tabs, columns and fields come from the core's catalogue; every change asks
// the project's version first, then reloads the inputs and the dashboard.
import { useCallback, useEffect, useState } from 'react';
import { openDialog, saveDialog } from '../../api/bridge';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import type { InputField, InputRow, InputsView, InputType, UploadSummary } from '../../api/dashboard';
import { api } from '../../api/generated/api';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { formTitle, inputCell, shownValue, startValues, tabLabel, tableFields, uploadLines } from './inputsLogic';

const WORKBOOK = { name: 'Excel workbook', extensions: ['xlsx'] };

export interface InputsEditorProps {
  projectId: number;
  writable: boolean;
  firstTab: string;
  /** Reloads the dashboard after a change. */
  onChanged: () => unknown;
  onClose: () => void;
}

type Editing = { type: InputType; row: InputRow | null; values: Record<string, string> } | null;

export function InputsEditor({ projectId, writable, firstTab, onChanged, onClose }: InputsEditorProps) {
  const [inputs, setInputs] = useState<InputsView | null>(null);
  const [tab, setTab] = useState(firstTab);
  const [editing, setEditing] = useState<Editing>(null);
  const [error, setError] = useState('');
  const [preview, setPreview] = useState<{ path: string; summary: UploadSummary[] } | null>(null);

  const list = useCallback(async () => {
    setInputs(unwrapResult(await api.listDashboardInputs(projectId)));
  }, [projectId]);

  useEffect(() => {
    list().catch((e) => setError(errorText(e)));
  }, [list]);

  /** A change: the version asked first, the command, then the inputs and the dashboard reloaded. */
  const change = async (command: (version: number) => Promise<CommandResult<unknown>>): Promise<boolean> => {
    try {
      const version = unwrapResult(await api.projectVersionOf(projectId));
      unwrapResult(await command(version));
      await list();
      await onChanged();
      setError('');
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    }
  };

  const type = inputs?.types.find((t) => t.key === tab) ?? inputs?.types[0] ?? null;
  const rows = type ? (inputs?.rows[type.key] ?? []) : [];
  const fields = type ? tableFields(type) : [];

  const download = async () => {
    const path = await saveDialog({ defaultPath: 'Dashboard inputs.xlsx', filters: [WORKBOOK] });
    if (!path) return;
    try {
      unwrapResult(await api.downloadDashboardInputs(projectId, path));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const tryUpload = async () => {
    const path = await openDialog({ filters: [{ name: 'Excel workbook', extensions: ['xlsx', 'xls'] }] });
    if (!path) return;
    try {
      const version = unwrapResult(await api.projectVersionOf(projectId));
      const summary = unwrapResult(await api.uploadDashboardInputs(projectId, version, path, false));
      setError('');
      setPreview({ path, summary });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const upload = async () => {
    if (!preview) return;
    const { path } = preview;
    await change((v) => api.uploadDashboardInputs(projectId, v, path, true));
    setPreview(null);
  };

  const save = async () => {
    if (!editing) return;
    const { type: t, row, values } = editing;
    const ok = await change((v) => api.saveDashboardInput(projectId, v, t.key, row?.id ?? null, values));
    if (ok) setEditing(null);
  };

  const edit = (row: InputRow | null) => {
    if (writable && type) setEditing({ type, row, values: startValues(row) });
  };

  return (
    <Dialog
      title="Dashboard inputs"
      width={1100}
      onClose={onClose}
      actions={
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="dash-inputs-bar">
        <div role="tablist" aria-label="Input types" className="dash-inputs-tabs">
          {inputs?.types.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={t.key === type?.key}
              className={`tab${t.key === type?.key ? ' is-active' : ''}`}
              onClick={() => setTab(t.key)}
            >
              {tabLabel(t, inputs.rows[t.key])}
            </button>
          ))}
        </div>
        <span className="toolbar-spacer" />
        <button type="button" className="btn" onClick={() => void download()}>
          Download template / data
        </button>
        {writable && (
          <button type="button" className="btn" onClick={() => void tryUpload()}>
            Upload from Excel…
          </button>
        )}
      </div>
      <ErrorText text={error} />
      {writable && type && (
        <button type="button" className="btn" onClick={() => edit(null)}>
          Add row
        </button>
      )}
      {type && (
        <div className="dash-inputs-table">
          <table className="report-table" aria-label={type.label}>
            <thead>
              <tr>
                {fields.map((f) => (
                  <th key={f.key} className={f.kind === 'money' ? 'num' : undefined}>
                    {f.label}
                  </th>
                ))}
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.id} onDoubleClick={() => edit(row)}>
                  {fields.map((f) => (
                    <td key={f.key} className={f.kind === 'money' ? 'num' : undefined}>
                      <span className="dash-input-cell">{inputCell(f, row.values[f.key])}</span>
                    </td>
                  ))}
                  <td>
                    {writable && (
                      <button
                        type="button"
                        className="btn btn-small"
                        onClick={() => void change((v) => api.deleteDashboardInput(projectId, v, type.key, row.id))}
                      >
                        Delete
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {editing && (
        <RowForm
          editing={editing}
          onChange={(values) => setEditing({ ...editing, values })}
          onSave={() => void save()}
          onCancel={() => setEditing(null)}
        />
      )}
      {preview && (
        <Dialog
          title="Upload from Excel"
          onClose={() => setPreview(null)}
          actions={
            <>
              <button type="button" className="btn" onClick={() => setPreview(null)}>
                Cancel
              </button>
              <button type="button" className="btn btn-primary" onClick={() => void upload()}>
                Upload
              </button>
            </>
          }
        >
          <ul className="dash-upload-lines">
            {uploadLines(preview.summary).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </Dialog>
      )}
    </Dialog>
  );
}

interface RowFormProps {
  editing: NonNullable<Editing>;
  onChange: (values: Record<string, string>) => void;
  onSave: () => void;
  onCancel: () => void;
}

function RowForm({ editing, onChange, onSave, onCancel }: RowFormProps) {
  const { type, row, values } = editing;
  const set = (key: string) => (text: string) => onChange({ ...values, [key]: text });
  return (
    <Dialog
      title={formTitle(type, row === null)}
      width={760}
      onClose={onCancel}
      actions={
        <>
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={onSave}>
            Save
          </button>
        </>
      }
    >
      <div className="dash-form">
        {type.fields.map((f) => (
          <FormField key={f.key} field={f} value={shownValue(f, values)} onChange={set(f.key)} />
        ))}
      </div>
    </Dialog>
  );
}

function FormField({ field, value, onChange }: { field: InputField; value: string; onChange: (text: string) => void }) {
  const id = `dash-field-${field.key}`;
  let input;
  if (field.kind === 'select') {
    input = (
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        {field.options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  } else if (field.kind === 'long') {
    input = <textarea id={id} rows={3} value={value} onChange={(e) => onChange(e.target.value)} />;
  } else if (field.kind === 'date') {
    input = <input id={id} type="date" value={value} onChange={(e) => onChange(e.target.value)} />;
  } else {
    input = (
      <input
        id={id}
        value={value}
        placeholder={field.key === 'ref' ? 'automatic' : undefined}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  return (
    <div className={`field${field.kind === 'long' ? ' dash-form-wide' : ''}`}>
      <label htmlFor={id}>{field.label}</label>
      {input}
    </div>
  );
}
