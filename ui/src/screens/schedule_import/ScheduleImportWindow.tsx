// The schedule import window of the open project: importing XER files as a
// background job with its progress, the list of imported schedules with the
// baseline and deletion, and the mapping of the project's bills to WBS
// branches or activity-code values of the schedule in use.
import { useCallback, useEffect, useState } from 'react';
import { openDialog } from '../../api/bridge';
import { errorText, listenEvent, unwrapResult } from '../../api/client';
import { JOB_PROGRESS_EVENT, api } from '../../api/generated/api';
import { testHooks } from '../../api/testHooks';
import type { BillRow } from '../../api/boq';
import type { JobProgress, MappingView, ScheduleRow } from '../../api/schedules';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { curvesMessage, deleteQuestion, editedFrom, filterOptions, keysText, mapToSave, modeOptions, type EditedMapping } from './logic';
import './schedule_import.css';
import { loadBoqIn } from '../../app/useBoqItems';

export function ScheduleImportWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="schedules" />;
  const project = openProjects[0];
  return <ScheduleImportScreen key={project.id} projectId={project.id} />;
}

function ScheduleImportScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('schedule_import');
  const data = useProjectData<ScheduleRow[]>(projectId, async (id) => unwrapResult(await api.listSchedules(id)));
  const [view, setView] = useState<MappingView | null>(null);
  const [bills, setBills] = useState<BillRow[]>([]);
  const [edited, setEdited] = useState<EditedMapping | null>(null);
  const [choosing, setChoosing] = useState<BillRow | null>(null);
  const [deleting, setDeleting] = useState<ScheduleRow | null>(null);
  const [job, setJob] = useState<JobProgress | null>(null);
  const [message, setMessage] = useState('');
  const [alert, setAlert] = useState('');

  const loadMapping = useCallback(async () => {
    try {
      const [mapping, boq] = await Promise.all([api.getScheduleMapping(projectId), loadBoqIn('schedule_import', projectId)]);
      const next = unwrapResult(mapping);
      setView(next);
      setEdited(editedFrom(next));
      setBills(unwrapResult(boq).bills);
    } catch (e) {
      setAlert(errorText(e));
    }
  }, [projectId]);

  useEffect(() => {
    if (data.data) void loadMapping();
  }, [data.data, loadMapping]);

  const reload = data.reload;
  useEffect(() => {
    let off: (() => void) | null = null;
    let closed = false;
    const take = (p: JobProgress) => {
      setJob(p);
      if (p.status === 'done') {
        setMessage('The schedule (XER file) was imported.');
        void reload();
      } else if (p.status === 'failed') {
        setAlert(p.error || 'The import failed.');
      }
    };
    const held: JobProgress[] = [];
    void listenEvent<JobProgress>(JOB_PROGRESS_EVENT, (p) => {
      if (p.kind !== 'xer-import') return;
      const hooks = testHooks();
      if (hooks?.holdJobEnds && p.status !== 'running') {
        held.push(p);
        hooks.releaseJobEnds = () => held.splice(0).forEach(take);
        return;
      }
      take(p);
    }).then((unsubscribe) => {
      if (closed) unsubscribe();
      else off = unsubscribe;
    });
    return () => {
      closed = true;
      off?.();
    };
  }, [reload]);

  const running = job?.status === 'running';

  const startImport = async () => {
    const path = await openDialog({ filters: [{ name: 'Schedule (XER file)', extensions: ['xer'] }] });
    if (!path) return;
    setMessage('');
    setAlert('');
    setJob(null);
    try {
      const jobId = unwrapResult(await api.startXerImport(projectId, path));
      // The job runs from here, whether or not a report of it has come yet.
      setJob((seen) => seen ?? { jobId, kind: 'xer-import', status: 'running', progress: 0, message: null, error: null });
    } catch (e) {
      setAlert(errorText(e));
    }
  };

  const schedules = data.data ?? [];
  const baselineRow = schedules.find((s) => s.id === view?.scheduleId);
  const options = view && edited ? modeOptions(view, edited) : [];
  const mappedCost = new Map(view?.mappedCost ?? []);
  const setMode = (mapBy: string, codeType: string) => setEdited({ mapBy, codeType, keys: new Map() });
  const createCurves = async () => {
    let made = 0;
    const done = await data.change(async (v) => {
      const result = await api.curvesFromSchedule(projectId, v);
      if (result.status === 'ok') made = result.data;
      return result;
    });
    if (done) setMessage(curvesMessage(made));
  };

  return (
    <div className="schedule-import-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Schedules">
        {writable && (
          <button type="button" className="btn btn-primary" disabled={running} onClick={() => void startImport()}>
            Import schedule (XER file)…
          </button>
        )}
        {running && job && (
          <span className="schedule-progress">
            <progress max={100} value={job.progress} aria-label="Import progress" />
            <span>{job.message}</span>
            <span>{job.progress} %</span>
            <button type="button" className="btn btn-small" onClick={() => void api.cancelJob(job.jobId)}>
              Cancel
            </button>
          </span>
        )}
      </div>
      {message && (
        <p className="ok" role="status">
          {message}
        </p>
      )}
      <ErrorText text={deleting || choosing ? '' : alert || data.error} />
      <div className="schedule-scroll">
        <table className="schedule-table" aria-label="Schedules">
          <thead>
            <tr>
              <th className="num">Version</th>
              <th>File</th>
              <th>Name</th>
              <th>Data date</th>
              <th>Start</th>
              <th>Finish</th>
              <th className="num">Activities</th>
              <th className="num">Cost loaded</th>
              <th>Baseline</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {schedules.map((s) => (
              <tr key={s.id}>
                <td className="num">{s.version}</td>
                <td>{s.sourceFile}</td>
                <td>{s.name}</td>
                <td>{s.dataDate ?? ''}</td>
                <td>{s.start ?? ''}</td>
                <td>{s.finish ?? ''}</td>
                <td className="num">{s.activities.toLocaleString()}</td>
                <td className="num">{formatMoney(s.cost)}</td>
                <td>{s.isBaseline ? <strong>baseline</strong> : ''}</td>
                <td>
                  {writable && !s.isBaseline && (
                    <button type="button" className="btn btn-small" onClick={() => void data.change((v) => api.setScheduleBaseline(s.id, v))}>
                      Set as baseline
                    </button>
                  )}
                  {writable && (
                    <button type="button" className="btn btn-small" onClick={() => setDeleting(s)}>
                      Delete
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {data.data && schedules.length === 0 && (
        <p className="window-note">No schedule yet. Import the baseline schedule (XER file); later imports are updates.</p>
      )}

      {view && edited && view.scheduleId !== null && (
        <section className="schedule-mapping" aria-label="Mapping to bills">
          <div className="screen-toolbar">
            <h3>Mapping to bills (from the {baselineRow?.isBaseline ? 'baseline' : 'latest'} schedule)</h3>
            <label>
              Map by{' '}
              <select value={edited.mapBy} disabled={!writable} onChange={(e) => setMode(e.target.value, edited.codeType)}>
                <option value="wbs">WBS</option>
                <option value="code" disabled={view.codeTypes.length === 0}>
                  Activity code
                </option>
              </select>
            </label>
            {edited.mapBy === 'code' && (
              <label>
                Code type{' '}
                <select value={edited.codeType} disabled={!writable} onChange={(e) => setMode('code', e.target.value)}>
                  {view.codeTypes.map((t) => (
                    <option key={t.name} value={t.name}>
                      {t.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {writable && (
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => void data.change((v) => api.saveScheduleMapping(projectId, v, edited.mapBy, edited.codeType, mapToSave(edited)))}
              >
                Save mapping
              </button>
            )}
            {writable && (
              <button type="button" className="btn" onClick={() => void createCurves()}>
                Create bill curves
              </button>
            )}
          </div>
          <table className="schedule-table" aria-label="Bills">
            <thead>
              <tr>
                <th>Bill</th>
                <th className="num">BOQ amount</th>
                <th>{edited.mapBy === 'code' ? 'Activity code values' : 'WBS'}</th>
                <th className="num">Schedule cost</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {bills.map((b) => (
                <tr key={b.id}>
                  <td>{`${b.no} ${b.name}`}</td>
                  <td className="num">{formatMoney(b.amount)}</td>
                  <td className="one-line">{keysText(edited.keys.get(b.id), options)}</td>
                  <td className="num">{mappedCost.has(b.id) ? formatMoney(mappedCost.get(b.id)) : ''}</td>
                  <td>
                    {writable && (
                      <button type="button" className="btn btn-small" onClick={() => setChoosing(b)}>
                        Choose…
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="muted">
            Activities' planned cost (resource cost loading) is spread over their planned dates by month. Save the mapping, then create the
            bill curves: each bill's monthly % follows the cost of its activities.
          </p>
        </section>
      )}

      {choosing && edited && (
        <KeyChooser
          title={`${choosing.no} ${choosing.name}`}
          options={options}
          initial={edited.keys.get(choosing.id) ?? []}
          onClose={() => setChoosing(null)}
          onChoose={(keys) => {
            const next = new Map(edited.keys);
            next.set(choosing.id, keys);
            setEdited({ ...edited, keys: next });
            setChoosing(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDelete
          title="Delete schedule"
          message={deleteQuestion(deleting.sourceFile, deleting.version)}
          onClose={() => setDeleting(null)}
          onConfirm={() => void data.change((v) => api.deleteSchedule(deleting.id, v))}
        />
      )}
    </div>
  );
}

function KeyChooser({
  title,
  options,
  initial,
  onClose,
  onChoose,
}: {
  title: string;
  options: { key: string; label: string; depth: number; cost: string }[];
  initial: string[];
  onClose: () => void;
  onChoose: (keys: string[]) => void;
}) {
  const [filter, setFilter] = useState('');
  const [checked, setChecked] = useState(() => new Set(initial));
  const toggle = (key: string) => {
    const next = new Set(checked);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setChecked(next);
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={560}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onChoose(options.filter((o) => checked.has(o.key)).map((o) => o.key))}>
            OK
          </button>
        </>
      }
    >
      <label className="field">
        Filter
        <input data-autofocus value={filter} onChange={(e) => setFilter(e.target.value)} />
      </label>
      <ul className="schedule-options">
        {filterOptions(options, filter).map((o) => (
          <li key={o.key} style={{ paddingLeft: o.depth * 14 }}>
            <label>
              <input type="checkbox" checked={checked.has(o.key)} onChange={() => toggle(o.key)} /> {o.label}
            </label>
            <span className="num">{formatMoney(o.cost)}</span>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
