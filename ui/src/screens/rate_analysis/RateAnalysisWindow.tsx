// The rate analyses of the open project: the list with the rate each builds
// up beside the item's BOQ rate, one analysis with its lines and totals as the
// core costed them, the line form, new versions, adopting a rate into the BOQ,
// and the workspace's productivity library.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { onCommand } from '../../api/bus';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { ItemRow } from '../../api/boq';
import type { AnalysisDetail, AnalysisLine, AnalysisRow } from '../../api/pricing';
import { useApp } from '../../app/AppContext';
import { canWriteFor } from '../../app/access';
import { useProjectData } from '../../app/useProjectData';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { BusyButton } from '../../components/BusyButton';
import { DataGrid, type Column } from '../../components/DataGrid';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { SelectField, TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney, formatRate } from '../../components/decimalText';
import { useAction } from '../../components/useAction';
import {
  EMPTY_LIST,
  adoptionEffect,
  FOOTNOTE,
  KINDS,
  NEW_LINE,
  NO_SELECTION,
  PRODUCTIVITY_HINT,
  capitalised,
  lineForm,
  lineToSave,
  quantityLabel,
  type LineForm,
} from './logic';
import { ProductivityLibrary } from './ProductivityLibrary';
import './rate_analysis.css';
import { loadBoqIn } from '../../app/useBoqItems';

export function RateAnalysisWindow() {
  const { openProjects, session } = useApp();
  const [library, setLibrary] = useState(false);
  const openLibrary = useCallback(() => setLibrary(true), []);
  // The screen below listens too: a command queued for this window reaches whichever registers first.
  useEffect(() => onCommand((name) => name === 'pricing:productivity' && openLibrary(), 'rate_analysis'), [openLibrary]);
  return (
    <>
      {openProjects.length !== 1 ? (
        <NeedsProject what="rate analyses" />
      ) : (
        <RateAnalysisScreen key={openProjects[0].id} projectId={openProjects[0].id} onLibrary={openLibrary} />
      )}
      {library && <ProductivityLibrary writable={canWriteFor(session, 'rate_analysis')} onClose={() => setLibrary(false)} />}
    </>
  );
}

interface Loaded {
  rows: AnalysisRow[];
  detail: AnalysisDetail | null;
}

/** Where the last failure of a change is shown: under the toolbar, or above the lines. */
type ErrorPlace = 'list' | 'detail';

function RateAnalysisScreen({ projectId, onLibrary }: { projectId: number; onLibrary: () => void }) {
  const { session } = useApp();
  const writable = canWriteFor(session, 'rate_analysis');
  const [selected, setSelected] = useState<number | null>(null);
  const [itemId, setItemId] = useState<number | null>(null);
  const [items, setItems] = useState<ItemRow[]>([]);
  const [itemsError, setItemsError] = useState('');
  const [place, setPlace] = useState<ErrorPlace>('list');
  const [line, setLine] = useState<LineForm | null>(null);
  const data = useProjectData<Loaded>(projectId, async (id) => {
    const rows = unwrapResult(await api.listRateAnalyses(id));
    let detail: AnalysisDetail | null = null;
    if (selected !== null && rows.some((row) => row.id === selected)) detail = unwrapResult(await api.getRateAnalysis(selected));
    return { rows, detail };
  });

  useEffect(() => {
    void data.reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
  const { reload } = data;
  useEffect(
    () =>
      onCommand((name) => {
        if (name === 'refresh') void reload();
        else if (name === 'pricing:productivity') onLibrary();
      }, 'rate_analysis'),
    [reload, onLibrary],
  );

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const boq = unwrapResult(await loadBoqIn('rate_analysis', projectId));
        if (live) setItems(boq.items);
      } catch (e) {
        if (live) setItemsError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [projectId]);

  const rows = data.data?.rows ?? [];
  const detail = data.data?.detail ?? null;
  const shownDetail = detail && rows.some((row) => row.id === detail.row.id) && detail.row.id === selected ? detail : null;

  const created = async (run: (version: number) => Promise<CommandResult<number>>) => {
    let id: number | null = null;
    const done = await data.change(async (version) => {
      const result = await run(version);
      if (result.status === 'ok') id = result.data;
      return result;
    });
    if (done && id !== null) setSelected(id);
    return done;
  };

  const newAnalysis = () => {
    if (itemId === null) return;
    setPlace('list');
    void created((version) => api.newRateAnalysis(projectId, version, itemId, null));
  };

  const currentVersion = async () => unwrapResult(await api.projectVersionOf(projectId));
  /** A write of the detail side: with the project's current version, then the detail and the list again. */
  const detailChange = <T,>(run: (version: number) => Promise<CommandResult<T>>) => {
    setPlace('detail');
    return data.change(async () => run(await currentVersion()));
  };

  const error = itemsError || data.error;
  return (
    <div className="ra-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Rate analysis">
        <BoqItemPicker label="BOQ item" className="ra-picker item-picker-inline" items={items} value={itemId} onChange={setItemId} />
        {writable && (
          <button type="button" className="btn btn-primary" disabled={itemId === null} onClick={newAnalysis}>
            New analysis
          </button>
        )}
        <span className="toolbar-spacer" />
        <button type="button" className="btn" onClick={onLibrary}>
          Productivity library
        </button>
      </div>
      {(place === 'list' || !shownDetail) && !line && <ErrorText text={error} />}
      <div className="ra-panes">
        <div className="ra-list">
          <DataGrid label="Rate analyses" columns={LIST_COLUMNS} rows={rows} rowKey={(r) => r.id} selected={selected} onSelect={(id) => setSelected(Number(id))} empty={EMPTY_LIST} />
        </div>
        <div className="ra-detail">
          {!shownDetail ? (
            <p className="muted">{NO_SELECTION}</p>
          ) : (
            <DetailPane
              key={`${shownDetail.row.id}:${shownDetail.row.title}:${shownDetail.markupPct}`}
              detail={shownDetail}
              writable={writable}
              error={place === 'detail' && !line ? data.error : ''}
              onSave={(title, markupPct) => void detailChange((v) => api.saveRateAnalysis(shownDetail.row.id, v, title, markupPct, shownDetail.notes))}
              onAdopt={() => void detailChange((v) => api.adoptRateAnalysis(shownDetail.row.id, v))}
              onNewVersion={() => {
                setPlace('detail');
                void created(async () => api.newRateAnalysis(projectId, await currentVersion(), shownDetail.row.itemId, shownDetail.row.id));
              }}
              onOpenLine={(l) => setLine(l)}
              onDeleteLine={(id) => void detailChange((v) => api.deleteRateAnalysisLine(id, v))}
            />
          )}
          <p className="ra-footnote muted">{FOOTNOTE}</p>
        </div>
      </div>
      {line && shownDetail && (
        <LineDialog
          initial={line}
          error={place === 'detail' ? data.error : ''}
          onClose={() => setLine(null)}
          onSave={async (form) => {
            if (await detailChange((v) => api.saveRateAnalysisLine(shownDetail.row.id, v, lineToSave(form)))) setLine(null);
          }}
        />
      )}
    </div>
  );
}

const LIST_COLUMNS: Column<AnalysisRow>[] = [
  { key: 'item', header: 'Item', width: 70, value: (r) => r.itemRef },
  { key: 'version', header: 'Ver.', width: 50, align: 'right', value: (r) => r.version },
  { key: 'title', header: 'Title', width: 120, grow: true, value: (r) => r.title },
  { key: 'rate', header: 'Analysed', width: 90, align: 'right', value: (r) => r.rate, render: (r) => formatRate(r.rate) },
  { key: 'boqRate', header: 'BOQ rate', width: 90, align: 'right', value: (r) => r.boqRate, render: (r) => formatRate(r.boqRate) },
  { key: 'adopted', header: '', width: 70, value: (r) => (r.adoptedAt === null ? '' : 'adopted') },
];

interface DetailProps {
  detail: AnalysisDetail;
  writable: boolean;
  error: string;
  onSave: (title: string, markupPct: string) => void;
  onAdopt: () => void;
  onNewVersion: () => void;
  onOpenLine: (line: LineForm) => void;
  onDeleteLine: (id: number) => void;
}

function DetailPane({ detail, writable, error, onSave, onAdopt, onNewVersion, onOpenLine, onDeleteLine }: DetailProps) {
  const { row } = detail;
  const [title, setTitle] = useState(row.title);
  const [markup, setMarkup] = useState(detail.markupPct);
  const changed = title !== row.title || markup !== detail.markupPct;
  const [adopting, setAdopting] = useState(false);
  const columns = useMemo(() => lineColumns(writable, onDeleteLine), [writable, onDeleteLine]);
  return (
    <div className="ra-analysis">
      <h2 className="ra-heading">
        {row.itemRef} v{row.version}
      </h2>
      <p className="ra-description">{row.itemDescription}</p>
      <div className="ra-header-fields">
        <TextField label="Title" value={title} onChange={setTitle} disabled={!writable} />
        <TextField label="Markup %" value={markup} onChange={setMarkup} disabled={!writable} />
        {writable && changed && (
          <button type="button" className="btn btn-primary" onClick={() => onSave(title, markup)}>
            Save
          </button>
        )}
      </div>
      {writable && (
        <div className="screen-toolbar" role="toolbar" aria-label="Analysis">
          <button type="button" className="btn" onClick={() => onOpenLine(NEW_LINE)}>
            Add line
          </button>
          <button type="button" className="btn" onClick={onNewVersion}>
            New version
          </button>
          <span className="toolbar-spacer" />
          {/* Without lines an analysis builds up no rate to adopt. */}
          {detail.lines.length > 0 && (
            <button type="button" className="btn btn-primary" onClick={() => setAdopting(true)}>
              Adopt {formatMoney(detail.rate)} to BOQ
            </button>
          )}
        </div>
      )}
      {adopting && (
        <Dialog
          title="Adopt the analysed rate"
          onClose={() => setAdopting(false)}
          width={460}
          actions={
            <>
              <button type="button" className="btn" data-autofocus onClick={() => setAdopting(false)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => {
                  setAdopting(false);
                  onAdopt();
                }}
              >
                Adopt
              </button>
            </>
          }
        >
          <p>{adoptionEffect(row.itemRef, row.boqRate, detail.rate)}</p>
        </Dialog>
      )}
      <ErrorText text={error} />
      <DataGrid
        label="Build-up lines"
        columns={columns}
        rows={detail.lines}
        rowKey={(l) => l.id ?? 0}
        onActivate={writable ? (l) => onOpenLine(lineForm(l)) : undefined}
        empty="No lines yet."
      />
      <table className="ra-totals" aria-label="Totals">
        <tbody>
          <TotalRow label="Labour" value={formatMoney(detail.labour)} />
          <TotalRow label="Plant" value={formatMoney(detail.plant)} />
          <TotalRow label="Material" value={formatMoney(detail.material)} />
          <TotalRow label="Subcontract" value={formatMoney(detail.subcontract)} />
          <TotalRow label="Direct cost" value={formatMoney(detail.direct)} strong />
          <TotalRow label={`Markup ${detail.markupPct} %`} value={formatMoney(detail.markup)} />
          <TotalRow label="Unit rate" value={formatMoney(detail.rate)} strong />
          <TotalRow label="BOQ rate" value={row.boqRate} />
        </tbody>
      </table>
    </div>
  );
}

function TotalRow({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <tr className={strong ? 'is-strong' : undefined}>
      <th scope="row">{label}</th>
      <td className="num">{value}</td>
    </tr>
  );
}

function lineColumns(writable: boolean, onDelete: (id: number) => void): Column<AnalysisLine>[] {
  const columns: Column<AnalysisLine>[] = [
    { key: 'kind', header: 'Type', width: 90, value: (l) => capitalised(l.kind) },
    { key: 'description', header: 'Resource', width: 150, grow: true, value: (l) => l.description },
    { key: 'unit', header: 'Unit', width: 60, value: (l) => l.unit },
    { key: 'qty', header: 'Qty / crew', width: 80, align: 'right', value: (l) => l.qty, figure: 'quantity' },
    { key: 'productivity', header: 'Productivity', width: 90, align: 'right', value: (l) => l.productivity ?? '' },
    { key: 'perUnit', header: 'Per unit', width: 80, align: 'right', value: (l) => l.perUnit ?? '' },
    { key: 'rate', header: 'Rate', width: 80, align: 'right', value: (l) => l.rate, figure: 'rate' },
    { key: 'waste', header: 'Waste %', width: 70, align: 'right', value: (l) => l.wastePct ?? '' },
    { key: 'cost', header: 'Cost / unit', width: 90, align: 'right', value: (l) => l.cost ?? '', render: (l) => formatMoney(l.cost) },
  ];
  if (writable) {
    columns.push({
      key: 'delete',
      header: '',
      width: 92,
      value: () => null,
      render: (l) => (
        <button type="button" className="btn btn-small" aria-label={`Delete ${l.description || capitalised(l.kind)}`} onClick={() => l.id != null && onDelete(l.id)}>
          Delete
        </button>
      ),
    });
  }
  return columns;
}

function LineDialog({ initial, error, onClose, onSave }: { initial: LineForm; error: string; onClose: () => void; onSave: (form: LineForm) => Promise<void> }) {
  const [form, setForm] = useState(initial);
  const { busy, run } = useAction();
  const set = (patch: Partial<LineForm>) => setForm((f) => ({ ...f, ...patch }));
  return (
    <Dialog
      title="Build-up line"
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <BusyButton primary busy={busy} onClick={() => void run(() => onSave(form))}>
            Save
          </BusyButton>
        </>
      }
    >
      <SelectField label="Type" value={form.kind} onChange={(kind) => set({ kind: kind as LineForm['kind'] })} options={KINDS} />
      <TextField label="Resource" value={form.description} onChange={(description) => set({ description })} autoFocusFirst />
      <TextField label="Unit" value={form.unit} onChange={(unit) => set({ unit })} />
      <TextField label={quantityLabel(form.productivity)} value={form.qty} onChange={(qty) => set({ qty })} />
      <TextField label="Rate" value={form.rate} onChange={(rate) => set({ rate })} />
      <TextField label="Productivity (output per unit of resource)" hint={PRODUCTIVITY_HINT} value={form.productivity} onChange={(productivity) => set({ productivity })} />
      <TextField label="Waste %" value={form.wastePct} onChange={(wastePct) => set({ wastePct })} />
      <ErrorText text={error} />
    </Dialog>
  );
}
