// The workspace's productivity library: what a resource or crew produces per
// day or hour, listed as the core orders it; writers add, change and delete.
import { useCallback, useEffect, useId, useState } from 'react';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { Productivity } from '../../api/pricing';
import { BusyButton } from '../../components/BusyButton';
import { DataGrid, type Column } from '../../components/DataGrid';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { TextField } from '../../components/Field';
import { useAction } from '../../components/useAction';
import { NEW_ENTRY } from './logic';

const PERIODS = ['day', 'hour'];

export function ProductivityLibrary({ writable, onClose }: { writable: boolean; onClose: () => void }) {
  const [rows, setRows] = useState<Productivity[]>([]);
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<Productivity | null>(null);

  const load = useCallback(async () => {
    try {
      setRows(unwrapResult(await api.listProductivity()));
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const remove = async (id: number) => {
    try {
      unwrapResult(await api.deleteProductivity(id));
    } catch (e) {
      setError(errorText(e));
      return;
    }
    await load();
  };

  const columns: Column<Productivity>[] = [
    { key: 'activity', header: 'Activity', width: 200, grow: true, value: (r) => r.activity },
    { key: 'resource', header: 'Resource / crew', width: 150, value: (r) => r.resource },
    { key: 'output', header: 'Output', width: 90, align: 'right', value: (r) => r.output },
    { key: 'unit', header: 'Unit', width: 70, value: (r) => r.unit },
    { key: 'per', header: 'Per', width: 60, value: (r) => r.per },
  ];
  if (writable) {
    columns.push({
      key: 'delete',
      header: '',
      width: 92,
      value: () => null,
      render: (r) => (
        <button type="button" className="btn btn-small" aria-label={`Delete ${r.activity}`} onClick={() => r.id != null && void remove(r.id)}>
          Delete
        </button>
      ),
    });
  }

  return (
    <>
      <Dialog
        title="Productivity library"
        width={760}
        onClose={onClose}
        actions={
          <>
            {writable && (
              <button type="button" className="btn" onClick={() => setEditing({ ...NEW_ENTRY })}>
                New entry
              </button>
            )}
            <button type="button" className="btn" onClick={onClose}>
              Close
            </button>
          </>
        }
      >
        <ErrorText text={error} />
        <DataGrid
          label="Productivity library"
          columns={columns}
          rows={rows}
          rowKey={(r) => r.id ?? 0}
          onActivate={writable ? (r) => setEditing({ ...r }) : undefined}
          empty="No entries yet."
        />
      </Dialog>
      {editing && (
        <EntryForm
          initial={editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void load();
          }}
        />
      )}
    </>
  );
}

function EntryForm({ initial, onClose, onSaved }: { initial: Productivity; onClose: () => void; onSaved: () => void }) {
  const [entry, setEntry] = useState(initial);
  const { busy, error, run } = useAction();
  const unitId = useId();
  const set = (patch: Partial<Productivity>) => setEntry((e) => ({ ...e, ...patch }));
  const save = async () => {
    const id = await run(async () => unwrapResult(await api.saveProductivity(entry)));
    if (id !== undefined) onSaved();
  };
  return (
    <Dialog
      title="Productivity"
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <BusyButton primary busy={busy} onClick={() => void save()}>
            Save
          </BusyButton>
        </>
      }
    >
      <TextField label="Activity" value={entry.activity} onChange={(activity) => set({ activity })} autoFocusFirst />
      <TextField label="Resource / crew" value={entry.resource} onChange={(resource) => set({ resource })} />
      <TextField label="Output" value={entry.output} onChange={(output) => set({ output })} inputMode="decimal" />
      <div className="field">
        <label htmlFor={unitId}>Unit / per</label>
        <div className="ra-unit-per">
          <input id={unitId} value={entry.unit} spellCheck={false} onChange={(e) => set({ unit: e.target.value })} />
          <select aria-label="Per" value={entry.per} onChange={(e) => set({ per: e.target.value })}>
            {(PERIODS.includes(entry.per) ? PERIODS : [...PERIODS, entry.per]).map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        </div>
      </div>
      <ErrorText text={error} />
    </Dialog>
  );
}
