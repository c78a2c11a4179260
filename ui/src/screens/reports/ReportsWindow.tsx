// The reports window: the catalogue grouped, the preview of the chosen report
// (for an application, or in Arabic where there is an edition), the page
// setup, PDF and Excel exports with their job status, and printing.
import { useEffect, useMemo, useRef, useState } from 'react';
import { openDialog, saveDialog } from '../../api/bridge';
import { onCommand } from '../../api/bus';
import { errorText, listenEvent, unwrapResult } from '../../api/client';
import { JOB_PROGRESS_EVENT, api } from '../../api/generated/api';
import type { PeriodsView } from '../../api/periods';
import type { PageSetup, ReportDef, ReportDoc } from '../../api/reports';
import { useApp } from '../../app/AppContext';
import { BlockView } from '../../components/BlockView';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { SelectField, TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import {
  exportFileName,
  exportStatus,
  groupReports,
  marginOf,
  printPageRule,
  reportLanguage,
  type ExportEvent,
} from './logic';
import './reports.css';

/** The report "Project → Final account" opens on. */
const FINAL_ACCOUNT = 'final_account';

export function ReportsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="reports" />;
  return <Reports key={openProjects[0].id} projectId={openProjects[0].id} code={openProjects[0].code} />;
}

function Reports({ projectId, code }: { projectId: number; code: string }) {
  const [reports, setReports] = useState<ReportDef[]>([]);
  const [setup, setSetup] = useState<PageSetup | null>(null);
  const [selected, setSelected] = useState<ReportDef | null>(null);
  const [periods, setPeriods] = useState<PeriodsView | null>(null);
  const [periodId, setPeriodId] = useState<number | null>(null);
  // The language chosen for each report, by key; a report not listed is English.
  const [languages, setLanguages] = useState<Record<string, string>>({});
  const lang = reportLanguage(selected, languages);
  const [doc, setDoc] = useState<ReportDoc | null>(null);
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<PageSetup | null>(null);
  const [lastExport, setLastExport] = useState<ExportEvent | null>(null);
  // The export whose events are shown: none after another report is chosen.
  // Its job id is known once the start has answered; the events that came
  // before are taken as its own.
  const shownExport = useRef<{ jobId: string | null } | null>(null);
  const [pending, setPending] = useState<string | null>(null);

  useEffect(() => {
    void (async () => {
      try {
        setReports(unwrapResult(await api.listReports()));
        const setup = unwrapResult(await api.getPageSetup());
        setSetup({ ...setup, logo: setup.logo ?? null });
      } catch (e) {
        setError(errorText(e));
      }
    })();
  }, []);

  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    void listenEvent<ExportEvent>(JOB_PROGRESS_EVENT, (e) => {
      const shown = shownExport.current;
      if (e.kind !== 'report-export' || !shown || (shown.jobId !== null && shown.jobId !== e.jobId)) return;
      setLastExport(e);
    }).then((unsubscribe) => {
      if (gone) unsubscribe();
      else off = unsubscribe;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  useEffect(() => onCommand((name) => name.startsWith('reports:') && setPending(name), 'reports'), []);

  useEffect(() => {
    if (!pending || !setup || reports.length === 0) return;
    setPending(null);
    if (pending === 'reports:pageSetup') setEditing(setup);
    if (pending === 'reports:print') window.print();
    const report = pending === 'reports:finalAccount' ? reports.find((r) => r.key === FINAL_ACCOUNT) : undefined;
    if (report) choose(report);
    // choose reads the state of this render, which is what it needs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pending, setup, reports]);

  useEffect(() => {
    if (!selected?.period || periods) return;
    void (async () => {
      try {
        const view = unwrapResult(await api.listPeriods(projectId));
        setPeriods(view);
        if (view.periods.length > 0) setPeriodId(view.periods[view.periods.length - 1].id);
      } catch (e) {
        setError(errorText(e));
      }
    })();
  }, [selected, periods, projectId]);

  const params = useMemo(
    () => ({
      periodId: selected?.period ? periodId : null,
      cutoff: null,
      lang,
    }),
    [selected, periodId, lang],
  );

  const preview = async (report: ReportDef, chosen = params) => {
    setError('');
    try {
      setDoc(unwrapResult(await api.buildReport(projectId, report.key, chosen)));
    } catch (e) {
      setDoc(null);
      setError(errorText(e));
    }
  };

  const forgetExport = () => {
    shownExport.current = null;
    setLastExport(null);
  };

  const choose = (report: ReportDef) => {
    forgetExport();
    setSelected(report);
    setDoc(null);
    void preview(report, {
      periodId: report.period ? periodId : null,
      cutoff: null,
      lang: reportLanguage(report, languages),
    });
  };

  const startExport = async (format: 'pdf' | 'xlsx') => {
    if (!selected || !doc) return;
    forgetExport();
    setError('');
    const path = await saveDialog({
      defaultPath: exportFileName(code, selected.title, format, params.lang ?? 'en'),
      filters: [format === 'pdf' ? { name: 'PDF document', extensions: ['pdf'] } : { name: 'Excel workbook', extensions: ['xlsx'] }],
    });
    if (!path) return;
    const started: { jobId: string | null } = { jobId: null };
    shownExport.current = started;
    try {
      started.jobId = unwrapResult(await api.startReportExport(projectId, selected.key, params, format, path));
    } catch (e) {
      if (shownExport.current === started) shownExport.current = null;
      setError(errorText(e));
    }
  };

  const saveSetup = async (edited: PageSetup) => {
    try {
      unwrapResult(await api.savePageSetup(edited));
      setSetup(edited);
      setEditing(null);
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
  };

  const status = exportStatus(lastExport);
  if (!setup) return error ? <ErrorText text={error} /> : <p className="window-note">Loading…</p>;
  return (
    <div className="reports">
      <nav className="reports-list" aria-label="Reports">
        {groupReports(reports).map(([group, list]) => (
          <section key={group}>
            <h3>{group}</h3>
            <ul>
              {list.map((r) => (
                <li key={r.key}>
                  <button
                    type="button"
                    className={`reports-item${selected?.key === r.key ? ' is-selected' : ''}`}
                    aria-pressed={selected?.key === r.key}
                    onClick={() => choose(r)}
                  >
                    {r.title}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </nav>
      <div className="reports-main">
        <div className="screen-toolbar" role="toolbar" aria-label="Report">
          {selected?.period && periods && (
            <SelectField
              label="Payment application"
              value={periodId === null ? '' : String(periodId)}
              onChange={(v) => {
                const id = v === '' ? null : Number(v);
                setPeriodId(id);
                void preview(selected, { ...params, periodId: id });
              }}
              options={periods.periods.map((p) => ({ value: String(p.id), label: `IPC ${p.no} — ${p.cutoff}` }))}
            />
          )}
          {selected?.arabic && (
            <SelectField
              label="Language"
              value={lang}
              onChange={(v) => {
                setLanguages((all) => ({ ...all, [selected.key]: v }));
                void preview(selected, { ...params, lang: v });
              }}
              options={[
                { value: 'en', label: 'English' },
                { value: 'ar', label: 'Arabic' },
              ]}
            />
          )}
          <span className="toolbar-spacer" />
          <button type="button" className="btn" onClick={() => setEditing(setup)}>
            Page setup…
          </button>
          <button type="button" className="btn" disabled={!doc} onClick={() => void startExport('pdf')}>
            PDF…
          </button>
          <button type="button" className="btn" disabled={!doc} onClick={() => void startExport('xlsx')}>
            Excel…
          </button>
          <button type="button" className="btn" disabled={!doc} onClick={() => window.print()}>
            Print…
          </button>
        </div>
        {status.status && (
          <p className="reports-status" role="status">
            {status.status}
          </p>
        )}
        <ErrorText text={error || status.error} />
        {doc ? (
          <Preview doc={doc} setup={setup} />
        ) : (
          <p className="window-note">{selected ? 'Building the report…' : 'Choose a report.'}</p>
        )}
      </div>
      {editing && <PageSetupDialog initial={editing} onCancel={() => setEditing(null)} onSave={(s) => void saveSetup(s)} />}
    </div>
  );
}

function Preview({ doc, setup }: { doc: ReportDoc; setup: PageSetup }) {
  const rtl = doc.lang === 'ar';
  return (
    <article className="report-preview" dir={rtl ? 'rtl' : 'ltr'} lang={rtl ? 'ar' : 'en'} aria-label="Report preview">
      <style>{printPageRule(setup, doc.landscape)}</style>
      <div className="report-running">
        <strong className="report-company">{setup.company}</strong>
        <span>{setup.header || doc.title}</span>
      </div>
      <h1 className="report-title">{doc.title}</h1>
      {doc.subtitle && <p className="report-subtitle">{doc.subtitle}</p>}
      <p className="report-meta">{[doc.project, doc.date, doc.currency].filter(Boolean).join('  ·  ')}</p>
      {doc.blocks.map((block, i) => (
        <BlockView key={i} block={block} />
      ))}
      {setup.footer && <p className="report-footer">{setup.footer}</p>}
    </article>
  );
}

function PageSetupDialog({ initial, onCancel, onSave }: { initial: PageSetup; onCancel: () => void; onSave: (s: PageSetup) => void }) {
  const [s, setS] = useState(initial);
  const [margin, setMargin] = useState(String(initial.marginMm));
  const chooseLogo = async () => {
    const path = await openDialog({ filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'svg'] }] });
    if (path) setS({ ...s, logo: path });
  };
  return (
    <Dialog
      title="Page setup"
      onClose={onCancel}
      actions={
        <>
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onSave({ ...s, marginMm: marginOf(margin) })}>
            Save
          </button>
        </>
      }
    >
      <SelectField
        label="Paper"
        value={s.paper}
        onChange={(v) => setS({ ...s, paper: v as PageSetup['paper'] })}
        options={[
          { value: 'a4', label: 'A4' },
          { value: 'a3', label: 'A3' },
          { value: 'us-letter', label: 'Letter' },
        ]}
      />
      <SelectField
        label="Orientation"
        value={s.orientation}
        onChange={(v) => setS({ ...s, orientation: v as PageSetup['orientation'] })}
        options={[
          { value: 'auto', label: 'As the report suggests' },
          { value: 'portrait', label: 'Portrait' },
          { value: 'landscape', label: 'Landscape' },
        ]}
      />
      <TextField label="Margins (mm)" value={margin} onChange={setMargin} inputMode="numeric" />
      <TextField label="Company name (header)" value={s.company} onChange={(v) => setS({ ...s, company: v })} />
      <TextField label="Header text" hint="Blank = the report title" value={s.header} onChange={(v) => setS({ ...s, header: v })} />
      <TextField label="Footer text" value={s.footer} onChange={(v) => setS({ ...s, footer: v })} />
      <TextField label="Logo (PNG, JPG or SVG) for PDF reports" value={s.logo ?? ''} onChange={() => undefined} readOnly />
      <div className="reports-logo-actions">
        <button type="button" className="btn" onClick={() => void chooseLogo()}>
          Choose…
        </button>
        {s.logo && (
          <button type="button" className="btn" onClick={() => setS({ ...s, logo: null })}>
            Remove
          </button>
        )}
      </div>
    </Dialog>
  );
}
