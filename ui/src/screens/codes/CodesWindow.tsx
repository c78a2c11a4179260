// Codes, resources & baselines of the open project: code types with their
// values, user-defined fields, responsible persons, and the baselines with
// the contract mark and the comparison of a baseline with the live BOQ.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Baseline, BaselineDiff, CodeType, Resource, Udf } from '../../api/boq';
import { onCommand } from '../../api/bus';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { Tabs } from '../../components/Tabs';
import { VirtualGrid, type GridColumn } from '../../components/VirtualGrid';
import { formatMoney } from '../../components/decimalText';
import { useAction } from '../../components/useAction';
import {
  comparisonCells,
  comparisonHeading,
  CONTRACT_WARNING,
  deleteResourceQuestion,
  deleteTypeQuestion,
  deleteValueQuestion,
  localTime,
  scopeLabel,
  splitOptions,
} from './logic';
import './codes.css';

const TABS = [
  { key: 'codes', label: 'Codes' },
  { key: 'udfs', label: 'User-defined fields' },
  { key: 'resources', label: 'Responsible persons' },
  { key: 'baselines', label: 'Baselines' },
];

export function CodesWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <p className="window-note">Open a project from Projects (EPS) first.</p>;
  return <CodesScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

function CodesScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('codes');
  const [tab, setTab] = useState('codes');
  return (
    <div className="codes-window">
      <Tabs label="Codes, resources & baselines" tabs={TABS} active={tab} onChange={setTab}>
        {tab === 'codes' && <CodesTab projectId={projectId} writable={writable} />}
        {tab === 'udfs' && <UdfsTab projectId={projectId} writable={writable} />}
        {tab === 'resources' && <ResourcesTab projectId={projectId} writable={writable} />}
        {tab === 'baselines' && <BaselinesTab projectId={projectId} writable={writable} />}
      </Tabs>
    </div>
  );
}

/**
 * One tab's list: loaded when the tab opens and again after each write (and
 * on "Refresh"); a failed call's text stays until the next write.
 */
function useList<T>(load: () => Promise<CommandResult<T[]>>) {
  const [rows, setRows] = useState<T[]>([]);
  const [error, setError] = useState('');
  const { busy, run } = useAction();
  const loadRef = useRef(load);
  loadRef.current = load;
  const reload = useCallback(async () => {
    try {
      setRows(unwrapResult(await loadRef.current()));
    } catch (e) {
      setError(errorText(e));
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);
  useEffect(
    () =>
      onCommand((name) => {
        if (name === 'refresh') void reload();
      }, 'codes'),
    [reload],
  );
  const write = useCallback(
    <R,>(call: () => Promise<CommandResult<R>>): Promise<R | undefined> =>
      run(async () => {
        setError('');
        let result: R | undefined;
        try {
          result = unwrapResult(await call());
        } catch (e) {
          setError(errorText(e));
        }
        await reload();
        return result;
      }),
    [reload, run],
  );
  return { rows, error, busy, write, reload };
}

interface Asking {
  title: string;
  message: string;
  run: () => void;
}

function Ask({ asking, onClose }: { asking: Asking | null; onClose: () => void }) {
  if (!asking) return null;
  return <ConfirmDelete title={asking.title} message={asking.message} onClose={onClose} onConfirm={asking.run} />;
}

function DeleteButton({ label, disabled, onClick }: { label: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className="btn btn-small"
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      Delete
    </button>
  );
}

function CodesTab({ projectId, writable }: { projectId: number; writable: boolean }) {
  const list = useList(() => api.listCodeTypes(projectId));
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [name, setName] = useState('');
  const [global, setGlobal] = useState(false);
  const [code, setCode] = useState('');
  const [description, setDescription] = useState('');
  const [asking, setAsking] = useState<Asking | null>(null);
  const selected = list.rows.find((t) => t.id === selectedId) ?? list.rows[0] ?? null;

  const addType = async () => {
    const id = await list.write(() => api.addCodeType(global ? null : projectId, name));
    if (id === undefined) return;
    setName('');
    setSelectedId(id);
  };
  const addValue = async () => {
    if (!selected) return;
    if ((await list.write(() => api.addCodeValue(selected.id, null, code, description))) === undefined) return;
    setCode('');
    setDescription('');
  };

  const typeColumns: Column<CodeType>[] = [
    { key: 'name', header: 'Code type', value: (t) => t.name, width: 240, grow: true },
    { key: 'scope', header: 'Scope', value: (t) => scopeLabel(t.projectId), width: 100 },
    { key: 'values', header: 'Values', value: (t) => t.values.length, width: 90, align: 'right' },
  ];
  const valueColumns: Column<CodeType['values'][number]>[] = [
    { key: 'code', header: 'Code', value: (v) => v.code, width: 140 },
    { key: 'description', header: 'Description', value: (v) => v.description, width: 260, grow: true },
  ];
  if (writable && selected) {
    valueColumns.push({
      key: 'delete',
      header: '',
      value: () => null,
      width: 100,
      render: (v) => (
        <DeleteButton
          label={`Delete code ${v.code}`}
          disabled={list.busy}
          onClick={() =>
            setAsking({
              title: 'Delete code',
              message: deleteValueQuestion(v.code, selected.projectId),
              run: () => void list.write(() => api.deleteCodeValue(v.id)),
            })
          }
        />
      ),
    });
  }

  return (
    <div className="codes-tab">
      {writable && (
        <form
          className="codes-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (name.trim()) void addType();
          }}
        >
          <TextField label="Code type name" placeholder="e.g. Zone" value={name} onChange={setName} />
          <CheckField label=" Global (all projects)" checked={global} onChange={setGlobal} />
          <button type="submit" className="btn btn-primary" disabled={list.busy || !name.trim()}>
            Add code type
          </button>
          <button
            type="button"
            className="btn"
            disabled={list.busy || !selected}
            onClick={() =>
              selected &&
              setAsking({
                title: 'Delete code type',
                message: deleteTypeQuestion(selected.name, selected.projectId),
                run: () => void list.write(() => api.deleteCodeType(selected.id)),
              })
            }
          >
            Delete code type
          </button>
        </form>
      )}
      <ErrorText text={list.error} />
      <DataGrid
        label="Code types"
        columns={typeColumns}
        rows={list.rows}
        rowKey={(t) => t.id}
        selected={selected?.id ?? null}
        onSelect={(key) => setSelectedId(Number(key))}
        empty="No code types yet."
      />
      {selected && (
        <section className="codes-values" aria-label={`Values of ${selected.name}`}>
          <h3 className="codes-heading">Values of “{selected.name}”</h3>
          <DataGrid label="Code values" columns={valueColumns} rows={selected.values} rowKey={(v) => v.id} empty="No values yet." />
          {writable && (
            <form
              className="codes-form"
              onSubmit={(e) => {
                e.preventDefault();
                if (code.trim()) void addValue();
              }}
            >
              <TextField label="Code" value={code} onChange={setCode} />
              <TextField label="Description" value={description} onChange={setDescription} />
              <button type="submit" className="btn btn-primary" disabled={list.busy || !code.trim()}>
                Add value
              </button>
            </form>
          )}
        </section>
      )}
      <Ask asking={asking} onClose={() => setAsking(null)} />
    </div>
  );
}

const UDF_KINDS = [
  { value: 'text', label: 'Text' },
  { value: 'number', label: 'Number' },
  { value: 'date', label: 'Date' },
  { value: 'list', label: 'List' },
];

function UdfsTab({ projectId, writable }: { projectId: number; writable: boolean }) {
  const list = useList(() => api.listUdfs(projectId));
  const [name, setName] = useState('');
  const [kind, setKind] = useState('text');
  const [options, setOptions] = useState('');

  const add = async () => {
    const id = await list.write(() => api.addUdf(projectId, name, kind, kind === 'list' ? splitOptions(options) : []));
    if (id === undefined) return;
    setName('');
    setOptions('');
  };

  const columns: Column<Udf>[] = [
    { key: 'name', header: 'Field', value: (u) => u.name, width: 220 },
    { key: 'type', header: 'Type', value: (u) => UDF_KINDS.find((k) => k.value === u.type)?.label ?? u.type, width: 100 },
    { key: 'options', header: 'Options', value: (u) => u.options.join(', '), width: 260, grow: true },
  ];
  if (writable) {
    columns.push({
      key: 'delete',
      header: '',
      value: () => null,
      width: 100,
      render: (u) => <DeleteButton label={`Delete field ${u.name}`} disabled={list.busy} onClick={() => void list.write(() => api.deleteUdf(u.id))} />,
    });
  }

  return (
    <div className="codes-tab">
      {writable && (
        <form
          className="codes-form"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <TextField label="Field name" value={name} onChange={setName} />
          <SelectField label="Type" value={kind} onChange={setKind} options={UDF_KINDS} />
          {kind === 'list' && <TextField label="Options (comma separated)" value={options} onChange={setOptions} />}
          <button type="submit" className="btn btn-primary" disabled={list.busy}>
            Add field
          </button>
        </form>
      )}
      <ErrorText text={list.error} />
      <DataGrid label="User-defined fields" columns={columns} rows={list.rows} rowKey={(u) => u.id} empty="No user-defined fields yet." />
    </div>
  );
}

function ResourcesTab({ projectId, writable }: { projectId: number; writable: boolean }) {
  const list = useList(() => api.listResources(projectId));
  const [name, setName] = useState('');
  const [role, setRole] = useState('');
  const [asking, setAsking] = useState<Asking | null>(null);

  const add = async () => {
    if ((await list.write(() => api.addResource(projectId, name, role))) === undefined) return;
    setName('');
    setRole('');
  };

  const columns: Column<Resource>[] = [
    { key: 'name', header: 'Name', value: (r) => r.name, width: 220 },
    { key: 'role', header: 'Role', value: (r) => r.role, width: 260, grow: true },
  ];
  if (writable) {
    columns.push({
      key: 'delete',
      header: '',
      value: () => null,
      width: 100,
      render: (r) => (
        <DeleteButton
          label={`Delete ${r.name}`}
          disabled={list.busy}
          onClick={() =>
            setAsking({
              title: 'Delete responsible person',
              message: deleteResourceQuestion(r.name, r.projectId),
              run: () => void list.write(() => api.deleteResource(r.id)),
            })
          }
        />
      ),
    });
  }

  return (
    <div className="codes-tab">
      {writable && (
        <form
          className="codes-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (name.trim()) void add();
          }}
        >
          <TextField label="Name" value={name} onChange={setName} />
          <TextField label="Role" value={role} onChange={setRole} />
          <button type="submit" className="btn btn-primary" disabled={list.busy || !name.trim()}>
            Add
          </button>
        </form>
      )}
      <ErrorText text={list.error} />
      <DataGrid label="Responsible persons" columns={columns} rows={list.rows} rowKey={(r) => r.id} empty="No responsible persons yet." />
      <Ask asking={asking} onClose={() => setAsking(null)} />
    </div>
  );
}

const DIFF_COLUMNS: GridColumn[] = [
  { id: 'bill', label: 'Bill', width: 70 },
  { id: 'ref', label: 'BOQ ID', width: 110 },
  { id: 'description', label: 'Description', width: 320 },
  { id: 'change', label: 'Change', width: 90 },
  { id: 'qty', label: 'Qty (baseline → now)', width: 170, align: 'right' },
  { id: 'rate', label: 'Rate (baseline → now)', width: 170, align: 'right' },
  { id: 'difference', label: 'Difference', width: 130, align: 'right' },
];

const NO_SELECTION: ReadonlySet<string> = new Set();

interface DiffRow {
  key: string;
  diff: BaselineDiff;
}

function diffCell(diff: BaselineDiff, column: string): string {
  switch (column) {
    case 'bill':
      return diff.billNo;
    case 'ref':
      return diff.ref;
    case 'description':
      return diff.description;
    case 'change':
      return diff.change;
  }
  const cells = comparisonCells(diff);
  return column === 'qty' ? cells.qty : column === 'rate' ? cells.rate : cells.difference;
}

function BaselinesTab({ projectId, writable }: { projectId: number; writable: boolean }) {
  const list = useList(() => api.listBaselines(projectId));
  const [name, setName] = useState('Contract');
  const [asking, setAsking] = useState<Asking | null>(null);
  const [comparison, setComparison] = useState<{ name: string; rows: DiffRow[] } | null>(null);
  const [comparing, setComparing] = useState(false);
  const [compareError, setCompareError] = useState('');

  const compare = async (baseline: Baseline) => {
    setComparing(true);
    setCompareError('');
    try {
      const rows = unwrapResult(await api.compareBaseline(projectId, baseline.id));
      setComparison({ name: baseline.name, rows: rows.map((diff, at) => ({ key: String(at), diff })) });
    } catch (e) {
      setCompareError(errorText(e));
    } finally {
      setComparing(false);
    }
  };

  const columns: Column<Baseline>[] = [
    { key: 'name', header: 'Baseline', value: (b) => b.name, width: 200, grow: true },
    { key: 'created', header: 'Created', value: (b) => b.createdAt, render: (b) => localTime(b.createdAt), width: 150 },
    { key: 'items', header: 'Items', value: (b) => b.items, width: 80, align: 'right' },
    { key: 'total', header: 'Original sum', value: (b) => Number(b.total), render: (b) => formatMoney(b.total), width: 150, align: 'right' },
    {
      key: 'contract',
      header: 'Contract',
      value: (b) => (b.isContract ? 1 : 0),
      width: 190,
      render: (b) =>
        b.isContract ? (
          <span className="pill pill-positive">Contract baseline</span>
        ) : writable ? (
          <button type="button" className="btn btn-small" disabled={list.busy} onClick={() => void list.write(() => api.setContractBaseline(projectId, b.id))}>
            Make contract baseline
          </button>
        ) : null,
    },
    {
      key: 'actions',
      header: '',
      value: () => null,
      width: writable ? 200 : 110,
      render: (b) => (
        <span className="codes-row-actions">
          <button type="button" className="btn btn-small" disabled={comparing} onClick={() => void compare(b)}>
            Compare
          </button>
          {writable && (
            <DeleteButton
              label={`Delete baseline ${b.name}`}
              disabled={list.busy}
              onClick={() =>
                setAsking({
                  title: 'Delete baseline',
                  message: `Delete the baseline “${b.name}”?${b.isContract ? ` ${CONTRACT_WARNING}` : ''}`,
                  run: () => void list.write(() => api.deleteBaseline(projectId, b.id)),
                })
              }
            />
          )}
        </span>
      ),
    },
  ];

  return (
    <div className="codes-tab">
      {writable && (
        <form
          className="codes-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (name.trim()) void list.write(() => api.createBaseline(projectId, name));
          }}
        >
          <TextField label="New baseline from the current BOQ" value={name} onChange={setName} />
          <button type="submit" className="btn btn-primary" disabled={list.busy || !name.trim()}>
            Create baseline
          </button>
        </form>
      )}
      <p className="muted">The contract baseline fixes the original contract sum; later remeasurement and variations are measured against it.</p>
      <ErrorText text={list.error || compareError} />
      <DataGrid label="Baselines" columns={columns} rows={list.rows} rowKey={(b) => b.id} empty="No baselines yet." />
      {comparison && (
        <section className="codes-compare" aria-label="Baseline comparison">
          <div className="codes-compare-head">
            <h3 className="codes-heading">{comparisonHeading(comparison.name, comparison.rows.length)}</h3>
            <button type="button" className="btn btn-small" aria-label="Close comparison" title="Close comparison" onClick={() => setComparison(null)}>
              ✕
            </button>
          </div>
          <div className="codes-compare-grid">
            <VirtualGrid<DiffRow>
              label="Differences"
              columns={DIFF_COLUMNS}
              rows={comparison.rows}
              rowKey={(r) => r.key}
              renderCell={(r, c) => <span className="vgrid-text">{diffCell(r.diff, c.id)}</span>}
              selected={NO_SELECTION}
              onSelectionChange={() => {}}
              empty={<p className="window-note">No differences.</p>}
            />
          </div>
        </section>
      )}
      <Ask asking={asking} onClose={() => setAsking(null)} />
    </div>
  );
}
