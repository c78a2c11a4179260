// A new project built from its documents: the project's fields, the schedule,
// BOQ and contract files, the build as a background job with its progress,
// and the import report of the finished project.
import { useEffect, useRef, useState } from 'react';
import { openDialog } from '../../api/bridge';
import { errorText, listenEvent, unwrapResult } from '../../api/client';
import { JOB_PROGRESS_EVENT, api } from '../../api/generated/api';
import type { EpsNode, ProjectSummary } from '../../api/projects';
import type { JobProgress } from '../../api/schedules';
import { useApp } from '../../app/AppContext';
import { CONTRACT_TYPES, epsChoices } from '../../app/projects';
import { ErrorText } from '../../components/ErrorText';
import { FindingsTable } from '../../components/FindingsTable';
import { SelectField, TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import { buildInput, canBuild, countsLine, emptyForm, readDocsReport, type DocsForm, type DocsReport } from './logic';
import './project_from_documents.css';

const KIND = 'project-from-documents';

type FileKey = 'xer' | 'boq' | 'contract';
const FILES: { key: FileKey; label: string; extensions: string[] }[] = [
  { key: 'xer', label: 'Schedule (XER file)', extensions: ['xer'] },
  { key: 'boq', label: 'BOQ (Excel or PDF)', extensions: ['xlsx', 'xls', 'xlsm', 'pdf'] },
  { key: 'contract', label: 'Contract (PDF)', extensions: ['pdf'] },
];

interface Built {
  project: ProjectSummary | null;
  report: DocsReport | null;
}

export function ProjectFromDocumentsWindow() {
  const { canWrite, setOpenProjects, openWindow } = useApp();
  const mayWrite = canWrite('project_from_documents') && canWrite('projects');
  const [nodes, setNodes] = useState<EpsNode[]>([]);
  const [form, setForm] = useState<DocsForm>(() => emptyForm([]));
  const [jobId, setJobId] = useState<string | null>(null);
  const [job, setJob] = useState<JobProgress | null>(null);
  const [built, setBuilt] = useState<Built | null>(null);
  const [alert, setAlert] = useState('');
  // The code the running or finished job was sent: its project is found by it.
  const [sent, setSent] = useState<string | null>(null);

  useEffect(() => {
    void (async () => {
      try {
        const tree = unwrapResult(await api.getEpsTree());
        setNodes(tree.nodes);
        setForm((f) => (f.epsNodeId === null ? { ...f, epsNodeId: tree.nodes[0]?.id ?? null } : f));
      } catch (e) {
        setAlert(errorText(e));
      }
    })();
  }, []);

  // Listening starts with the window: a short job may end before its id comes back.
  const seen = useRef(new Map<string, JobProgress>());
  const current = useRef<string | null>(null);
  useEffect(() => {
    let off: (() => void) | null = null;
    let closed = false;
    void listenEvent<JobProgress>(JOB_PROGRESS_EVENT, (p) => {
      if (p.kind !== KIND) return;
      seen.current.set(p.jobId, p);
      if (p.jobId === current.current) setJob(p);
    }).then((unsubscribe) => {
      if (closed) unsubscribe();
      else off = unsubscribe;
    });
    return () => {
      closed = true;
      off?.();
    };
  }, []);

  const status = job?.status;
  const ended = job?.jobId;
  useEffect(() => {
    if (status === 'failed') setAlert(job?.error || 'The import failed.');
    if (status !== 'done' || sent === null) return;
    void (async () => {
      try {
        const tree = unwrapResult(await api.getEpsTree());
        const project = tree.projects.find((p) => p.code === sent) ?? null;
        const stored = project ? unwrapResult(await api.latestImportReport(project.id)) : null;
        setBuilt({ project, report: stored ? readDocsReport(stored.json) : null });
      } catch (e) {
        setAlert(errorText(e));
      }
    })();
    // Runs once per end of a job; the job's other fields do not change after it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [status, ended, sent]);

  const running = status === 'running' || (jobId !== null && job === null);
  const set = (changes: Partial<DocsForm>) => setForm((f) => ({ ...f, ...changes }));

  const choose = async (key: FileKey, name: string, extensions: string[]) => {
    const path = await openDialog({ filters: [{ name, extensions }] });
    if (path) set({ [key]: path });
  };

  const build = async () => {
    setAlert('');
    setBuilt(null);
    setJob(null);
    setJobId(null);
    current.current = null;
    const input = buildInput(form);
    setSent(input.code);
    try {
      const id = unwrapResult(await api.startProjectFromDocuments(input));
      current.current = id;
      setJobId(id);
      setJob(seen.current.get(id) ?? null);
    } catch (e) {
      setAlert(errorText(e));
    }
  };

  const openBuilt = (p: ProjectSummary) => {
    setOpenProjects([
      {
        id: p.id, code: p.code, name: p.name, dataDate: p.dataDate, client: p.client, consultant: p.consultant,
        contractor: p.contractor, contractType: p.contractType, status: p.status, currency: p.currency,
        startDate: p.start, completionDate: p.completion,
      },
    ]);
    openWindow('boq');
  };

  return (
    <div className="docs-window">
      <form
        className="docs-form"
        aria-label="New project from documents"
        onSubmit={(e) => {
          e.preventDefault();
          if (canBuild(form, mayWrite, running)) void build();
        }}
      >
        <TextField label="Code" value={form.code} onChange={(code) => set({ code })} />
        <TextField label="Name" value={form.name} onChange={(name) => set({ name })} />
        <TextField label="Client" value={form.client} onChange={(client) => set({ client })} />
        <TextField label="Currency" value={form.currency} maxLength={3} onChange={(currency) => set({ currency: currency.toUpperCase() })} />
        <SelectField label="Contract type" value={form.contractType} options={CONTRACT_TYPES} onChange={(contractType) => set({ contractType })} />
        <SelectField
          label="EPS node"
          value={form.epsNodeId === null ? '' : String(form.epsNodeId)}
          options={epsChoices(nodes)}
          onChange={(id) => set({ epsNodeId: Number(id) })}
        />
        {FILES.map(({ key, label, extensions }) => (
          <div className="docs-file" key={key} role="group" aria-label={label}>
            <span className="docs-file-label">{label}</span>
            <span className="docs-file-path">{form[key] ?? 'None chosen'}</span>
            <button type="button" className="btn btn-small" disabled={running} onClick={() => void choose(key, label, extensions)}>
              Choose…
            </button>
            {form[key] && (
              <button type="button" className="btn btn-small" disabled={running} onClick={() => set({ [key]: null })}>
                Clear
              </button>
            )}
          </div>
        ))}
        <div className="screen-toolbar">
          <button type="submit" className="btn btn-primary" disabled={!canBuild(form, mayWrite, running)}>
            Build the project
          </button>
          {running && job && (
            <span className="docs-progress">
              <progress max={100} value={job.progress} aria-label="Build progress" />
              <span>{job.message}</span>
              <span>{job.progress} %</span>
            </span>
          )}
        </div>
      </form>
      <ErrorText text={alert} />
      {built && <BuiltReport built={built} onOpen={openBuilt} />}
    </div>
  );
}

function BuiltReport({ built, onOpen }: { built: Built; onOpen: (p: ProjectSummary) => void }) {
  const { project, report } = built;
  const shown = (v: string | null | undefined) => (v == null ? '—' : formatMoney(v));
  return (
    <section className="docs-report" aria-label="Import report">
      {project && (
        <div className="screen-toolbar">
          <strong>
            {project.code} {project.name}
          </strong>
          {report && <span>{countsLine(report)}</span>}
          <button type="button" className="btn btn-primary" onClick={() => onOpen(project)}>
            Open the project
          </button>
        </div>
      )}
      {report && (
        <>
          <h3>Import report</h3>
          <FindingsTable findings={report.findings} />
          {report.particulars.length > 0 && (
            <>
              <h3>Contract data</h3>
              <table className="docs-table" aria-label="Contract data">
                <thead>
                  <tr>
                    <th>Particular</th>
                    <th>Value</th>
                    <th className="num">Page</th>
                    <th>Text</th>
                    <th>Applied</th>
                  </tr>
                </thead>
                <tbody>
                  {report.particulars.map((p, i) => (
                    <tr key={i}>
                      <td>{p.label}</td>
                      <td>{p.value}</td>
                      <td className="num">{p.page}</td>
                      <td className="docs-snippet">{p.snippet}</td>
                      <td>{p.applied ? 'yes' : ''}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
          <h3>Reconciliation by bill</h3>
          <table className="docs-table" aria-label="Reconciliation by bill">
            <thead>
              <tr>
                <th>Bill</th>
                <th className="num">BOQ</th>
                <th className="num">Schedule cost</th>
                <th className="num">Document total</th>
              </tr>
            </thead>
            <tbody>
              {report.reconciliation.map((r, i) => (
                <tr key={i}>
                  <td>{r.bill}</td>
                  <td className="num">{shown(r.boq)}</td>
                  <td className="num">{shown(r.schedule)}</td>
                  <td className="num">{shown(r.summary)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </section>
  );
}
