// The commercial registers of the open project: a tab per register, the rows
// with their computed columns and flags, the row editor driven by the
// register's definition, totals, export, and the price-adjustment weights.
import { useEffect, useState } from 'react';
import { onCommand, waitingFor } from '../../api/bus';
import { saveDialog } from '../../api/bridge';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { ColDef, RegisterRowInput, RegisterView } from '../../api/registers';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { NeedsProject } from '../../components/NeedsProject';
import { Tabs } from '../../components/Tabs';
import { NUMERIC_KINDS, displayValue, filterRows, registerFileName, registerMoney, shownColumns, tabLabel } from '../../subsystems/registers/registerLogic';
import '../../styles/registers.css';

export function RegistersWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="commercial registers" />;
  const project = openProjects[0];
  return <RegistersScreen key={project.id} projectId={project.id} code={project.code} />;
}

// The register a "registers:" menu command names: the screen opens on the last
// one waiting for it as it starts, and turns to each one sent while it is open.
const REGISTER_COMMAND = 'registers:';
const registerOf = (name: string) => (name.startsWith(REGISTER_COMMAND) ? name.slice(REGISTER_COMMAND.length) : null);

function RegistersScreen({ projectId, code }: { projectId: number; code: string }) {
  const { canWrite } = useApp();
  const writable = canWrite('registers');
  const [register, setRegister] = useState(
    () => waitingFor('registers').map(registerOf).filter((r): r is string => r !== null).at(-1) ?? 'risk',
  );
  const [filter, setFilter] = useState('');
  const [editing, setEditing] = useState<RegisterRowInput | null>(null);
  const [deleting, setDeleting] = useState<{ id: number; ref: string } | null>(null);
  const data = useProjectData<RegisterView>(projectId, async (id) => unwrapResult(await api.listRegister(id, register)));
  const [exportError, setExportError] = useState('');

  useEffect(() => {
    void data.reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [register]);

  useEffect(
    () =>
      onCommand((name) => {
        const named = registerOf(name);
        if (named !== null) setRegister(named);
      }, 'registers'),
    [],
  );

  const view = data.data && data.data.def.key === register ? data.data : null;
  const tabs = (data.data?.registers ?? []).map(([key, name, rows]) => ({ key, label: tabLabel(name, rows) }));

  const newRow = async () => {
    if (!view) return;
    let ref = '';
    try {
      ref = unwrapResult(await api.newRegisterRef(projectId, register));
    } catch {
      ref = '';
    }
    setEditing({ id: null, ref, status: view.def.statuses[0] ?? '', values: {} });
  };

  const exportRegister = async () => {
    if (!view) return;
    const path = await saveDialog({
      defaultPath: registerFileName(code, view.def.name),
      filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }],
    });
    if (!path) return;
    try {
      unwrapResult(await api.exportRegister(projectId, register, path));
      setExportError('');
    } catch (e) {
      setExportError(errorText(e));
    }
  };

  return (
    <div className="registers-window">
      <Tabs label="Registers" tabs={tabs} active={register} onChange={(key) => setRegister(key)}>
        <div className="screen-toolbar" role="toolbar" aria-label="Register">
          {writable && view && (
            <button type="button" className="btn btn-primary" onClick={() => void newRow()}>
              New row
            </button>
          )}
          <input className="register-filter" placeholder="Filter" aria-label="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
          <button type="button" className="btn" disabled={!view || view.rows.length === 0} onClick={() => void exportRegister()}>
            Export…
          </button>
          {view?.def.key === 'claims' && (
            <span className="muted">Time-bar = event date + {view.noticeDays} days (project notice period)</span>
          )}
          {view?.weights && <Weights key={view.weights.join('|') + String(data.version)} view={view} writable={writable} onSave={(w) => data.change((v) => api.setPriceWeights(projectId, v, w))} />}
        </div>
        <ErrorText text={editing || deleting ? '' : data.error || exportError} />
        {view && (
          <RegisterTable
            view={view}
            filter={filter}
            writable={writable}
            onEdit={(row) => setEditing({ id: row.id, ref: row.ref, status: row.status, values: { ...row.values } })}
            onDelete={(row) => setDeleting({ id: row.id, ref: row.ref })}
          />
        )}
      </Tabs>
      {editing && view && (
        <RowEditor
          view={view}
          initial={editing}
          error={data.error}
          onClose={() => setEditing(null)}
          onSave={async (row) => {
            if (await data.change((v) => api.saveRegisterRow(projectId, v, register, row))) setEditing(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDelete
          title="Delete row"
          message={`Delete ${deleting.ref}?`}
          onClose={() => setDeleting(null)}
          onConfirm={() => void data.change((v) => api.deleteRegisterRow(deleting.id, v))}
        />
      )}
    </div>
  );
}

function Weights({ view, writable, onSave }: { view: RegisterView; writable: boolean; onSave: (w: [string, string, string, string]) => Promise<boolean> }) {
  const loaded = view.weights!;
  const [weights, setWeights] = useState<[string, string, string, string]>([...loaded]);
  const changed = weights.some((w, i) => w !== loaded[i]);
  return (
    <span className="register-weights">
      <span>Weights a / b / c / d</span>
      {weights.map((w, i) => (
        <input
          key={i}
          aria-label={`Weight ${'abcd'[i]}`}
          inputMode="decimal"
          value={w}
          readOnly={!writable}
          onChange={(e) => {
            const next = [...weights] as [string, string, string, string];
            next[i] = e.target.value;
            setWeights(next);
          }}
        />
      ))}
      {writable && changed && (
        <button type="button" className="btn" onClick={() => void onSave(weights)}>
          Save weights
        </button>
      )}
    </span>
  );
}

function RegisterTable({
  view,
  filter,
  writable,
  onEdit,
  onDelete,
}: {
  view: RegisterView;
  filter: string;
  writable: boolean;
  onEdit: (row: RegisterView['rows'][number]) => void;
  onDelete: (row: RegisterView['rows'][number]) => void;
}) {
  const cols = shownColumns(view.def.cols);
  const rows = filterRows(view.rows, filter);
  const cellClass = (c: ColDef) =>
    [NUMERIC_KINDS.has(c.kind) ? 'num' : '', c.kind === 'long' ? 'one-line' : '', c.computed ? 'computed' : ''].join(' ').trim();
  return (
    <>
      <div className="table-frame">
      <table className="register-table" aria-label={view.def.name}>
        <thead>
          <tr>
            <th>Ref.</th>
            {cols.map((c) => (
              <th key={c.key} className={NUMERIC_KINDS.has(c.kind) ? 'num' : undefined}>
                {c.label}
              </th>
            ))}
            <th>Status</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.id} onDoubleClick={writable ? () => onEdit(r) : undefined}>
              <td>
                <strong>{r.ref}</strong>
              </td>
              {cols.map((c) => (
                <td key={c.key} className={cellClass(c)}>
                  {displayValue(c, r.values[c.key])}
                </td>
              ))}
              <td>{r.status}</td>
              <td>
                {r.flag && <span className={`flag flag-${r.flagLevel}`}>{r.flag}</span>}
                {writable && (
                  <button type="button" className="btn btn-small" onClick={() => onDelete(r)}>
                    Delete
                  </button>
                )}
              </td>
            </tr>
          ))}
          {rows.length > 0 && Object.keys(view.totals).length > 0 && (
            <tr className="register-total">
              <td>Total</td>
              {cols.map((c) => (
                <td key={c.key} className="num">
                  {view.totals[c.key] !== undefined ? registerMoney(view.totals[c.key]) : ''}
                </td>
              ))}
              <td />
              <td />
            </tr>
          )}
        </tbody>
      </table>
      </div>
      {view.rows.length === 0 && <p className="window-note">No rows yet.</p>}
      <p className="muted">Columns in italics are computed. Double-click a row to edit it.</p>
    </>
  );
}

function RowEditor({
  view,
  initial,
  error,
  onClose,
  onSave,
}: {
  view: RegisterView;
  initial: RegisterRowInput;
  error: string;
  onClose: () => void;
  onSave: (row: RegisterRowInput) => Promise<void>;
}) {
  const [row, setRow] = useState(initial);
  const set = (key: string, value: string) => setRow({ ...row, values: { ...row.values, [key]: value } });
  const title = `${view.def.name} — ${initial.id === null ? 'new row' : initial.ref}`;
  const save = async () => {
    const values: Record<string, string> = {};
    for (const c of view.def.cols) if (!c.computed && row.values[c.key] !== undefined) values[c.key] = row.values[c.key];
    await onSave({ ...row, values });
  };
  return (
    <FormDialog title={title} onClose={onClose} width={640} onConfirm={save}>
      <div className="register-form">
        <label>
          <span>Ref.</span>
          <input value={row.ref} placeholder="automatic" onChange={(e) => setRow({ ...row, ref: e.target.value })} />
        </label>
        <label>
          <span>Status</span>
          <select value={row.status} onChange={(e) => setRow({ ...row, status: e.target.value })}>
            <option value="">—</option>
            {view.def.statuses.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        {view.def.cols.map((c) => (
          <label key={c.key} className={c.kind === 'long' ? 'wide' : undefined}>
            <span>{c.label}</span>
            <ColumnInput col={c} value={row.values[c.key] ?? ''} initial={initial.values[c.key]} onChange={(v) => set(c.key, v)} />
          </label>
        ))}
      </div>
      <ErrorText text={error} />
    </FormDialog>
  );
}

function ColumnInput({ col, value, initial, onChange }: { col: ColDef; value: string; initial: string | undefined; onChange: (v: string) => void }) {
  if (col.computed) return <input disabled value={displayValue(col, initial)} placeholder="computed" title="computed" />;
  if (col.kind === 'select') {
    return (
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">—</option>
        {col.options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  }
  if (col.kind === 'long') return <textarea rows={3} value={value} onChange={(e) => onChange(e.target.value)} />;
  if (col.kind === 'date') return <input type="date" value={value} onChange={(e) => onChange(e.target.value)} />;
  return <input value={value} inputMode={NUMERIC_KINDS.has(col.kind) ? 'decimal' : undefined} onChange={(e) => onChange(e.target.value)} />;
}
