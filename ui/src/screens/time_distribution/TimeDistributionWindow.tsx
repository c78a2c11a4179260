// The time-distribution window of the open project: every bill (and every
// item with a curve of its own) spread by monthly percentages, edited by hand
// row by row, by a curve shape or from the mapped schedule, with the planned
// value by month below.
import { useEffect, useState } from 'react';
import { unwrapResult } from '../../api/client';
import type { DistRow, DistTarget, DistView } from '../../api/curves';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { localMonthText } from '../../components/localDate';
import { SHAPES, itemChoices, rowKey, rowLabel, savePairs, showsTotal, targetOf } from './logic';
import '../../styles/curves.css';
import { loadBoqIn } from '../../app/useBoqItems';

interface ItemChoice {
  id: number;
  label: string;
}

interface ShapeTarget {
  title: string;
  /** None: an item curve, the item chosen in the dialog. */
  target: DistTarget | null;
}

export function TimeDistributionWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="time distribution" />;
  const project = openProjects[0];
  return <TimeDistributionScreen key={project.id} projectId={project.id} />;
}

function TimeDistributionScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('time_distribution');
  const data = useProjectData<DistView>(projectId, async (id) => unwrapResult(await api.getDistribution(id)));
  const [items, setItems] = useState<ItemChoice[]>([]);
  const [edits, setEdits] = useState<Map<string, Map<string, string>>>(new Map());
  const [shaping, setShaping] = useState<ShapeTarget | null>(null);

  useEffect(() => {
    void (async () => {
      try {
        const boq = unwrapResult(await loadBoqIn('time_distribution', projectId));
        setItems(itemChoices(boq.items, boq.bills));
      } catch {
        setItems([]);
      }
    })();
  }, [projectId]);

  const view = data.data;
  const edit = (row: DistRow, month: string, text: string) => {
    const next = new Map(edits);
    const own = new Map(next.get(rowKey(row)) ?? []);
    own.set(month, text);
    next.set(rowKey(row), own);
    setEdits(next);
  };
  const save = async (row: DistRow) => {
    if (!view) return;
    const pairs = savePairs(view, row, edits.get(rowKey(row)));
    if (await data.change((v) => api.setDistribution(projectId, v, targetOf(row), pairs))) {
      const next = new Map(edits);
      next.delete(rowKey(row));
      setEdits(next);
    }
  };

  return (
    <div className="curves-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Time distribution">
        {writable && (
          <>
            <button type="button" className="btn btn-primary" onClick={() => void data.change((v) => api.curvesFromSchedule(projectId, v))}>
              From schedule
            </button>
            <button type="button" className="btn" onClick={() => setShaping({ title: 'Curve for a BOQ item', target: null })}>
              Item curve…
            </button>
          </>
        )}
        <span className="toolbar-right">Planned total {formatMoney(view?.total ?? '0.00')}</span>
      </div>
      <ErrorText text={shaping ? '' : data.error} />
      {view && view.months.length === 0 && (
        <p className="window-note">No curves yet. Create them from the schedule (XER file) or apply a shape to a bill.</p>
      )}
      {view && (
        <div className="curves-scroll">
          <table className="curves-table dist-grid" aria-label="Bill curves">
            <thead>
              <tr>
                <th>Bill / item</th>
                <th className="num">Amount</th>
                <th className="num">Total %</th>
                {view.months.map((m) => (
                  <th key={m} className="num">
                    {m}
                  </th>
                ))}
                <th />
              </tr>
            </thead>
            <tbody>
              {view.rows.map((row) => {
                const own = edits.get(rowKey(row));
                return (
                  <tr key={rowKey(row)}>
                    <td className="one-line">{rowLabel(row)}</td>
                    <td className="num">{formatMoney(row.amount)}</td>
                    <td className={`num${row.ok ? '' : ' bad-total'}`}>{showsTotal(row) ? row.total : ''}</td>
                    {view.months.map((m, i) => (
                      <td key={m}>
                        <input
                          className="pct-input"
                          inputMode="decimal"
                          aria-label={`${row.label} ${m}`}
                          disabled={!writable}
                          value={own?.get(m) ?? row.pct[i]}
                          onChange={(e) => edit(row, m, e.target.value)}
                        />
                      </td>
                    ))}
                    <td className="row-actions">
                      {writable && own && own.size > 0 && (
                        <button type="button" className="btn btn-small btn-primary" onClick={() => void save(row)}>
                          Save
                        </button>
                      )}
                      {writable && (
                        <button
                          type="button"
                          className="btn btn-small"
                          onClick={() => setShaping({ title: `Shape for ${row.label}`, target: targetOf(row) })}
                        >
                          Shape…
                        </button>
                      )}
                      {writable && showsTotal(row) && (
                        <button
                          type="button"
                          className="btn btn-small"
                          onClick={() => void data.change((v) => api.clearDistribution(projectId, v, targetOf(row)))}
                        >
                          Clear
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
            <tfoot>
              <tr>
                <th>Planned value</th>
                <td />
                <td />
                {view.planned.map((p, i) => (
                  <td key={view.months[i]} className="num">
                    {formatMoney(p, 0)}
                  </td>
                ))}
                <td />
              </tr>
              <tr>
                <th>Cumulative</th>
                <td />
                <td />
                {view.plannedCum.map((p, i) => (
                  <td key={view.months[i]} className="num">
                    {formatMoney(p, 0)}
                  </td>
                ))}
                <td />
              </tr>
            </tfoot>
          </table>
        </div>
      )}
      <p className="muted">
        Each bill (or item) is spread by monthly %; rows must total 100 %. Planned value = amount × monthly %. Items with their own curve
        are taken out of their bill.
      </p>
      {shaping && (
        <ShapeDialog
          shaping={shaping}
          items={items}
          error={data.error}
          onClose={() => setShaping(null)}
          onApply={async (target, shape, from, to) => {
            if (await data.change((v) => api.applyDistributionShape(projectId, v, target, shape, from, to))) setShaping(null);
          }}
        />
      )}
    </div>
  );
}

function ShapeDialog({
  shaping,
  items,
  error,
  onClose,
  onApply,
}: {
  shaping: ShapeTarget;
  items: ItemChoice[];
  error: string;
  onClose: () => void;
  onApply: (target: DistTarget, shape: 's' | 'linear' | 'front' | 'back', from: string, to: string) => Promise<void>;
}) {
  const [item, setItem] = useState('');
  const [shape, setShape] = useState<'s' | 'linear' | 'front' | 'back'>('s');
  const [from, setFrom] = useState(localMonthText());
  const [to, setTo] = useState(localMonthText());
  const target: DistTarget = shaping.target ?? { billId: null, itemId: item === '' ? null : Number(item) };
  return (
    <Dialog
      title={shaping.title}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void onApply(target, shape, from, to)}>
            Apply
          </button>
        </>
      }
    >
      <ErrorText text={error} />
      {shaping.target === null && (
        <label className="field">
          BOQ item
          <select data-autofocus value={item} onChange={(e) => setItem(e.target.value)}>
            <option value="">Choose a BOQ item…</option>
            {items.map((i) => (
              <option key={i.id} value={String(i.id)}>
                {i.label}
              </option>
            ))}
          </select>
        </label>
      )}
      <label className="field">
        Shape
        <select value={shape} onChange={(e) => setShape(e.target.value as typeof shape)}>
          {SHAPES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        First month
        <input type="month" value={from} onChange={(e) => setFrom(e.target.value)} />
      </label>
      <label className="field">
        Last month
        <input type="month" value={to} onChange={(e) => setTo(e.target.value)} />
      </label>
    </Dialog>
  );
}
