// The cost dashboard: one or several projects at a cut-off, the sections of
// the user's layout in cards, the key figures, attention points and cash-flow
// chart, the workbook export and the manual inputs editor. It reloads itself
// when a shown project changes. Every figure is a text of the core.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { saveDialog } from '../../api/bridge';
import { errorText, unwrapResult } from '../../api/client';
import type { AlertView, DashboardView, DashSection, Tile } from '../../api/dashboard';
import { api } from '../../api/generated/api';
import type { ProjectSummary } from '../../api/generated/types';
import { useApp } from '../../app/AppContext';
import { BlockView } from '../../components/BlockView';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { CheckField, SelectField } from '../../components/Field';
import { LineChart } from '../../components/LineChart';
import { toOpenProject } from '../../app/projects';
import { InputsEditor } from './InputsEditor';
import {
  ALL_KEYS,
  allLines,
  appliedKeys,
  cashflowChart,
  cutoffArgument,
  executiveLines,
  exportFileName,
  labelledBlocks,
  moveLine,
  opensAtOnce,
  pickerLines,
  projectLabel,
  shownSections,
  targetProject,
  tileValue,
  versionsText,
  withXlsx,
  type CutoffChoice,
  type PickerLine,
} from './logic';
import './dashboard.css';

/** How often the shown projects' versions are compared with the view's. */
const CHANGE_CHECK_MS = 5000;

const MANY = '__many';

function choiceValue(c: CutoffChoice): string {
  return c.kind === 'ipc' ? `ipc:${c.no}:${c.date}` : c.kind;
}

function choiceOf(value: string): CutoffChoice {
  if (value === 'latest' || value === 'date') return { kind: value };
  const [, no, date] = value.split(':');
  return { kind: 'ipc', no: Number(no), date };
}

type Opening = { window: string; project: ProjectSummary } | null;

export function DashboardWindow() {
  const app = useApp();
  const { openProjects, openWindow, setOpenProjects, canWrite } = app;
  const writable = canWrite('dashboard');
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [selected, setSelected] = useState<number[]>(() => openProjects.map((p) => p.id));
  const [choice, setChoice] = useState<CutoffChoice>({ kind: 'latest' });
  const [typed, setTyped] = useState('');
  // Null until the stored layout is read, so the cards are drawn once, in the user's layout.
  const [visible, setVisible] = useState<string[] | null>(null);
  const [view, setView] = useState<DashboardView | null>(null);
  const [error, setError] = useState('');
  const [picker, setPicker] = useState<PickerLine[] | null>(null);
  const [choosingProjects, setChoosingProjects] = useState(false);
  const [editor, setEditor] = useState<string | null>(null);
  const [opening, setOpening] = useState<Opening>(null);
  const versions = useRef('');
  const asked = useRef(0);

  const cutoff = cutoffArgument(choice, typed);
  const selectedKey = selected.join(',');

  // Opening: the projects to choose from (the first one when none is open), then the layout.
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const tree = unwrapResult(await api.getEpsTree());
        if (!live) return;
        setProjects(tree.projects);
        if (tree.projects.length > 0) setSelected((s) => (s.length === 0 ? [tree.projects[0].id] : s));
      } catch {
        // Without the tree the project list stays empty.
      }
      try {
        const layout = unwrapResult(await api.getDashboardLayout());
        if (live) setVisible(layout.visible);
      } catch {
        // Without a layout every section is visible.
        if (live) setVisible([...ALL_KEYS]);
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const load = useCallback(async (ids: number[], at: string | null) => {
    if (ids.length === 0) return;
    const ticket = ++asked.current;
    try {
      const next = unwrapResult(await api.getDashboard(ids, at));
      if (ticket !== asked.current) return;
      versions.current = versionsText(next.versions);
      setView(next);
      setError('');
    } catch (e) {
      if (ticket === asked.current) setError(errorText(e));
    }
  }, []);

  const ids = useMemo(() => (selectedKey === '' ? [] : selectedKey.split(',').map(Number)), [selectedKey]);

  useEffect(() => {
    void load(ids, cutoff);
  }, [ids, cutoff, load]);

  // Change detection: the current versions of the shown projects, in order, against the view's.
  useEffect(() => {
    if (ids.length === 0) return;
    let live = true;
    const timer = window.setInterval(() => {
      void (async () => {
        try {
          const pairs: [number, number][] = [];
          for (const id of ids) pairs.push([id, unwrapResult(await api.projectVersionOf(id))]);
          if (live && versionsText(pairs) !== versions.current) await load(ids, cutoff);
        } catch {
          // A failed check is tried again at the next tick.
        }
      })();
    }, CHANGE_CHECK_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [ids, cutoff, load]);

  const shown = visible ?? ALL_KEYS;
  const changeVisible = (next: string[]) => {
    setVisible(next);
    setPicker(null);
    api.saveDashboardLayout({ visible: next }).catch(() => {});
  };

  const openFor = (windowKey: string, alertProject?: number) => {
    if (!view) return;
    const target = targetProject(view.projectIds, alertProject);
    if (target === null) return;
    if (opensAtOnce(openProjects.map((p) => p.id), target)) {
      openWindow(windowKey);
      return;
    }
    const project = projects.find((p) => p.id === target);
    if (project) setOpening({ window: windowKey, project });
  };

  const exportWorkbook = async () => {
    if (!view) return;
    const path = await saveDialog({ defaultPath: exportFileName(view.cutoff), filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] });
    if (!path) return;
    try {
      unwrapResult(await api.exportDashboard(ids, cutoff, withXlsx(path)));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const single = view !== null && view.projectIds.length === 1;
  const chooserOptions = [
    ...(selected.length > 1 ? [{ value: MANY, label: `${selected.length} projects` }] : []),
    ...(selected.length === 0 ? [{ value: '', label: '' }] : []),
    ...projects.map((p) => ({ value: String(p.id), label: projectLabel(p) })),
  ];
  const cutoffOptions = [
    { value: 'latest', label: 'Latest (today)' },
    ...(view?.cutoffs ?? []).map(([no, date]) => ({ value: choiceValue({ kind: 'ipc', no, date }), label: `IPC ${no} — ${date}` })),
    { value: 'date', label: 'Date…' },
  ];
  if (!cutoffOptions.some((o) => o.value === choiceValue(choice)) && choice.kind === 'ipc') {
    cutoffOptions.splice(cutoffOptions.length - 1, 0, { value: choiceValue(choice), label: `IPC ${choice.no} — ${choice.date}` });
  }

  return (
    <div className="dashboard">
      <div className="screen-toolbar dashboard-toolbar" role="toolbar" aria-label="Dashboard">
        <SelectField
          label="Project"
          value={selected.length > 1 ? MANY : String(selected[0] ?? '')}
          onChange={(v) => v !== MANY && v !== '' && setSelected([Number(v)])}
          options={chooserOptions}
        />
        <button type="button" className="btn" onClick={() => setChoosingProjects(true)}>
          Projects…
        </button>
        <SelectField label="Cut-off" value={choiceValue(choice)} onChange={(v) => setChoice(choiceOf(v))} options={cutoffOptions} />
        {choice.kind === 'date' && (
          <div className="field">
            <label htmlFor="dashboard-cutoff-date">Cut-off date</label>
            <input id="dashboard-cutoff-date" type="date" value={typed} onChange={(e) => setTyped(e.target.value)} />
          </div>
        )}
        <button type="button" className="btn" onClick={() => setPicker(pickerLines(shown))}>
          Sections…
        </button>
        {single && (
          <button type="button" className="btn" onClick={() => setEditor('early_warnings')}>
            Inputs…
          </button>
        )}
        <button type="button" className="btn" disabled={!view} onClick={() => void exportWorkbook()}>
          Export…
        </button>
        <button type="button" className="btn" aria-label="Reload" title="Reload" onClick={() => void load(ids, cutoff)}>
          ⟲
        </button>
      </div>
      <ErrorText text={error} />
      {(visible === null || (!view && ids.length > 0 && !error)) && <p className="window-note">Loading…</p>}
      {view && visible && (
        <>
          <div className="dashboard-title">
            <h2>{view.title}</h2>
            <span>{`cut-off ${view.cutoff} · ${view.currency}`}</span>
          </div>
          {shownSections(view.sections, visible).map((section, i) => (
            <SectionCard
              key={`${section.key}-${i}`}
              section={section}
              view={view}
              canEdit={single && writable}
              onOpen={(w, projectId) => openFor(w, projectId)}
              onEdit={(kind) => setEditor(kind)}
              onHide={() => changeVisible(visible.filter((k) => k !== section.key))}
            />
          ))}
        </>
      )}
      {picker && (
        <SectionPicker lines={picker} onChange={setPicker} onApply={() => changeVisible(appliedKeys(picker))} onCancel={() => setPicker(null)} />
      )}
      {choosingProjects && (
        <Dialog
          title="Projects"
          onClose={() => setChoosingProjects(false)}
          actions={
            <button type="button" className="btn btn-primary" onClick={() => setChoosingProjects(false)}>
              Done
            </button>
          }
        >
          {projects.map((p) => (
            <CheckField
              key={p.id}
              label={`${projectLabel(p)} (${p.currency})`}
              checked={selected.includes(p.id)}
              onChange={(on) => setSelected((s) => (on ? [...s, p.id] : s.filter((id) => id !== p.id)))}
            />
          ))}
        </Dialog>
      )}
      {opening && (
        <Dialog
          title="Open project"
          onClose={() => setOpening(null)}
          actions={
            <>
              <button type="button" className="btn" onClick={() => setOpening(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => {
                  setOpenProjects([toOpenProject(opening.project)]);
                  openWindow(opening.window);
                  setOpening(null);
                }}
              >
                Open
              </button>
            </>
          }
        >
          <p>{`Open ${projectLabel(opening.project)} to see this?`}</p>
        </Dialog>
      )}
      {editor && view && single && (
        <InputsEditor
          projectId={view.projectIds[0]}
          writable={writable}
          firstTab={editor}
          onChanged={() => load(ids, cutoff)}
          onClose={() => setEditor(null)}
        />
      )}
    </div>
  );
}

interface SectionCardProps {
  section: DashSection;
  view: DashboardView;
  canEdit: boolean;
  onOpen: (windowKey: string, projectId?: number) => void;
  onEdit: (kind: string) => void;
  onHide: () => void;
}

function SectionCard({ section, view, canEdit, onOpen, onEdit, onHide }: SectionCardProps) {
  const headingId = `dash-${section.key}`;
  return (
    <section className="dash-card" aria-labelledby={headingId}>
      <header className="dash-card-head">
        <h3 id={headingId}>{section.title}</h3>
        <span className="toolbar-spacer" />
        {section.window && (
          <button type="button" className="btn btn-small" onClick={() => onOpen(section.window!)}>
            Open ›
          </button>
        )}
        {section.edit && canEdit && (
          <button type="button" className="btn btn-small" onClick={() => onEdit(section.edit!)}>
            Edit ›
          </button>
        )}
        <button type="button" className="btn btn-small" aria-label={`Hide ${section.title}`} title={`Hide ${section.title}`} onClick={onHide}>
          ✕
        </button>
      </header>
      <SectionBody section={section} view={view} onOpen={onOpen} />
    </section>
  );
}

function SectionBody({ section, view, onOpen }: { section: DashSection; view: DashboardView; onOpen: SectionCardProps['onOpen'] }) {
  if (section.key === 'exec') {
    return (
      <div className="dash-exec">
        {view.narrative.map((s, i) => (
          <p key={i}>{s}</p>
        ))}
        {view.remarks.length > 0 && (
          <>
            <h4>Management remarks</h4>
            {view.remarks.map((r, i) => (
              <p key={i}>{r}</p>
            ))}
          </>
        )}
      </div>
    );
  }
  if (section.key === 'key') {
    return (
      <div className="dash-tiles">
        {view.tiles.map((t) => (
          <TileView key={t.key} tile={t} onOpen={onOpen} />
        ))}
      </div>
    );
  }
  if (section.key === 'attention') {
    if (view.alerts.length === 0) return <p className="window-note">Nothing needs attention.</p>;
    return (
      <ul className="dash-alerts">
        {view.alerts.map((a, i) => (
          <AlertLine key={i} alert={a} onOpen={onOpen} />
        ))}
      </ul>
    );
  }
  if (section.key === 'cashflow') {
    const chart = cashflowChart(section.blocks);
    if (chart) return <LineChart label={section.title} months={chart.months} series={chart.series} />;
    // Without a table the section says why its figures are missing, when it does.
    if (!section.blocks.some((b) => b.type === 'text')) return null;
  }
  const rowClick = section.key === 'ipc' ? () => onOpen('payment_applications') : undefined;
  return (
    <div className="dash-blocks">
      {labelledBlocks(section.key, section.blocks).map((b, i) => (
        <BlockView key={i} block={b} onRowClick={rowClick} />
      ))}
    </div>
  );
}

function TileView({ tile, onOpen }: { tile: Tile; onOpen: SectionCardProps['onOpen'] }) {
  const body = (
    <>
      <span className="dash-tile-label">{tile.label}</span>
      <span className="dash-tile-value">{tileValue(tile)}</span>
      {tile.note && <span className="dash-tile-note">{tile.note}</span>}
    </>
  );
  const className = `dash-tile level-${tile.level ?? 'none'}`;
  if (!tile.window) return <div className={className}>{body}</div>;
  const target = tile.window;
  return (
    <button type="button" className={className} onClick={() => onOpen(target)}>
      {body}
    </button>
  );
}

function AlertLine({ alert, onOpen }: { alert: AlertView; onOpen: SectionCardProps['onOpen'] }) {
  return (
    <li className={`dash-alert level-${alert.level}`}>
      <button type="button" onClick={() => onOpen(alert.window, alert.projectId)}>
        {alert.text}
      </button>
    </li>
  );
}

interface SectionPickerProps {
  lines: PickerLine[];
  onChange: (lines: PickerLine[]) => void;
  onApply: () => void;
  onCancel: () => void;
}

function SectionPicker({ lines, onChange, onApply, onCancel }: SectionPickerProps) {
  return (
    <Dialog
      title="Sections"
      width={520}
      onClose={onCancel}
      actions={
        <>
          <button type="button" className="btn" onClick={() => onChange(executiveLines())}>
            Executive view
          </button>
          <button type="button" className="btn" onClick={() => onChange(allLines())}>
            Show all
          </button>
          <span className="toolbar-spacer" />
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={onApply}>
            Apply
          </button>
        </>
      }
    >
      <ol className="dash-picker" aria-label="Sections in order">
        {lines.map((line, i) => (
          <li key={line.key}>
            <CheckField
              label={line.title}
              checked={line.ticked}
              onChange={(on) => onChange(lines.map((l, j) => (j === i ? { ...l, ticked: on } : l)))}
            />
            <span className="toolbar-spacer" />
            <button type="button" className="btn btn-small" aria-label={`Move ${line.title} up`} onClick={() => onChange(moveLine(lines, i, -1))}>
              ↑
            </button>
            <button type="button" className="btn btn-small" aria-label={`Move ${line.title} down`} onClick={() => onChange(moveLine(lines, i, 1))}>
              ↓
            </button>
          </li>
        ))}
      </ol>
    </Dialog>
  );
}
