// "Open projects (consolidated)": the bills of the ticked projects side by side
// (original, variations, revised, certified and the certified share), then one
// total row per currency; amounts in different currencies are never added.
import { useEffect, useRef, useState } from 'react';
import type { ConsolidatedView } from '../../api/audit';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { ErrorText } from '../../components/ErrorText';
import { CheckField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import './open_projects.css';

type Choice = { id: number; code: string; name: string };

const MONEY: { key: 'original' | 'variations' | 'revised' | 'certified'; label: string }[] = [
  { key: 'original', label: 'Original' },
  { key: 'variations', label: 'Variations' },
  { key: 'revised', label: 'Revised' },
  { key: 'certified', label: 'Certified' },
];

export function OpenProjectsWindow() {
  const [projects, setProjects] = useState<Choice[] | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<number>>(new Set());
  const [view, setView] = useState<ConsolidatedView | null>(null);
  const [error, setError] = useState('');
  const asked = useRef(0);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const tree = unwrapResult(await api.getEpsTree());
        if (!live) return;
        setProjects(tree.projects.map((p) => ({ id: p.id, code: p.code, name: p.name })));
        setTicked(new Set(tree.projects.map((p) => p.id)));
      } catch (e) {
        if (live) setError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  // Asks again whenever the ticked set changes; only the newest answer is shown.
  useEffect(() => {
    if (!projects || ticked.size === 0) return;
    const ids = projects.filter((p) => ticked.has(p.id)).map((p) => p.id);
    const call = ++asked.current;
    (async () => {
      try {
        const next = unwrapResult(await api.consolidatedBoq(ids));
        if (call !== asked.current) return;
        setView(next);
        setError('');
      } catch (e) {
        if (call === asked.current) setError(errorText(e));
      }
    })();
  }, [projects, ticked]);

  const toggle = (id: number, on: boolean) =>
    setTicked((old) => {
      const next = new Set(old);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  return (
    <div className="consol-window">
      <fieldset className="consol-projects">
        <legend>Projects</legend>
        {projects?.length === 0 && <p className="window-note">No projects yet.</p>}
        {projects?.map((p) => (
          <CheckField key={p.id} label={`${p.code} — ${p.name}`} checked={ticked.has(p.id)} onChange={(on) => toggle(p.id, on)} />
        ))}
      </fieldset>
      <ErrorText text={error} />
      {view && ticked.size > 0 && (
        <table className="consol-table" aria-label="Consolidated BOQ">
          <thead>
            <tr>
              <th>Project</th>
              <th>Currency</th>
              <th>Bill</th>
              {MONEY.map((m) => (
                <th key={m.key} className="num">
                  {m.label}
                </th>
              ))}
              <th className="num">Certified %</th>
            </tr>
          </thead>
          <tbody>
            {[...view.rows.map((r) => ({ r, total: false })), ...view.totals.map((r) => ({ r, total: true }))].map(({ r, total }, i) => (
              <tr key={i} className={total ? 'is-total' : undefined}>
                <td>{r.project}</td>
                <td>{r.currency}</td>
                <td>{r.bill}</td>
                {MONEY.map((m) => (
                  <td key={m.key} className="num">
                    {formatMoney(r[m.key])}
                  </td>
                ))}
                <td className="num">{r.certifiedPct}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="consol-note">Totals per currency (amounts in different currencies are never added together).</p>
    </div>
  );
}
