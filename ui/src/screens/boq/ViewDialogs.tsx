// The view dialogs of the BOQ screen: columns, group and sort, filters,
// duplicates and go to.
import { useEffect, useMemo, useState } from 'react';
import { counted } from '../../components/counted';
import type { BoqView, ItemRow, SavedFilter } from '../../api/boq';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { ErrorText } from '../../components/ErrorText';
import { Dialog } from '../../components/Dialog';
import { SelectField } from '../../components/Field';
import { useAction } from '../../components/useAction';
import type { BoqColumn, Extras } from './columns';
import { groupFields, PREDEFINED_FILTERS } from './rows';
import { readRuleFilterText, ruleFilterJson, RULE_OPS, type BoqSettings, type FilterRule, type RuleFilter, type RuleOp } from './settings';

const FIXED_SHOWN = new Set(['ref', 'description']);

export function ColumnsDialog({ catalogue, visible, onApply, onClose }: { catalogue: BoqColumn[]; visible: string[]; onApply: (visible: string[]) => void; onClose: () => void }) {
  const [shown, setShown] = useState(() => visible.filter((id) => catalogue.some((c) => c.id === id)));
  const labelOf = (id: string) => catalogue.find((c) => c.id === id)?.label ?? id;
  const available = catalogue.filter((c) => !shown.includes(c.id));
  const move = (i: number, by: number) =>
    setShown((list) => {
      const next = [...list];
      const j = i + by;
      if (j < 0 || j >= next.length) return list;
      [next[i], next[j]] = [next[j], next[i]];
      return next;
    });
  return (
    <Dialog
      title="Columns"
      onClose={onClose}
      width={640}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              onApply(shown);
              onClose();
            }}
          >
            Apply
          </button>
        </>
      }
    >
      <div className="boq-columns">
        <section aria-labelledby="boq-columns-available">
          <h3 id="boq-columns-available" className="boq-dialog-heading">
            Available
          </h3>
          <ul className="boq-column-list">
            {available.map((c) => (
              <li key={c.id}>
                <button type="button" className="btn btn-small boq-column-add" onClick={() => setShown((s) => [...s, c.id])}>
                  + {c.label}
                </button>
              </li>
            ))}
            {available.length === 0 && <li className="muted">Every column is shown.</li>}
          </ul>
        </section>
        <section aria-labelledby="boq-columns-shown">
          <h3 id="boq-columns-shown" className="boq-dialog-heading">
            Shown (in order)
          </h3>
          <ol className="boq-column-list">
            {shown.map((id, i) => (
              <li key={id} className="boq-column-shown">
                <span>{labelOf(id)}</span>
                <button type="button" className="btn btn-small" aria-label={`Move ${labelOf(id)} up`} disabled={i === 0} onClick={() => move(i, -1)}>
                  ↑
                </button>
                <button type="button" className="btn btn-small" aria-label={`Move ${labelOf(id)} down`} disabled={i === shown.length - 1} onClick={() => move(i, 1)}>
                  ↓
                </button>
                {!FIXED_SHOWN.has(id) && (
                  <button type="button" className="btn btn-small" aria-label={`Hide ${labelOf(id)}`} onClick={() => setShown((s) => s.filter((x) => x !== id))}>
                    ✕
                  </button>
                )}
              </li>
            ))}
          </ol>
        </section>
      </div>
    </Dialog>
  );
}

export function GroupSortDialog({
  settings,
  catalogue,
  extras,
  onApply,
  onClose,
}: {
  settings: BoqSettings;
  catalogue: BoqColumn[];
  extras: Extras;
  onApply: (change: Pick<BoqSettings, 'group1' | 'group2' | 'sort'>) => void;
  onClose: () => void;
}) {
  const fields = groupFields(extras);
  const [group1, setGroup1] = useState(settings.group1);
  const [group2, setGroup2] = useState(settings.group2);
  const [sortField, setSortField] = useState(settings.sort?.field ?? '');
  const [dir, setDir] = useState<'asc' | 'desc'>(settings.sort?.dir ?? 'asc');
  const sortable = catalogue.filter((c) => c.id !== 'bill');
  return (
    <Dialog
      title="Group and sort"
      onClose={onClose}
      width={460}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              onApply({ group1, group2: group1 ? group2 : '', sort: sortField ? { field: sortField, dir } : null });
              onClose();
            }}
          >
            Apply
          </button>
        </>
      }
    >
      <SelectField
        label="Group by"
        value={group1}
        onChange={(v) => {
          setGroup1(v);
          if (!v || v === group2) setGroup2('');
        }}
        options={[{ value: '', label: '(no grouping)' }, ...fields.map(([value, label]) => ({ value, label }))]}
      />
      <SelectField
        label="Then by"
        value={group2}
        disabled={!group1}
        onChange={setGroup2}
        options={[{ value: '', label: '(none)' }, ...fields.filter(([f]) => f !== group1).map(([value, label]) => ({ value, label }))]}
      />
      <SelectField
        label="Sort items by"
        value={sortField}
        onChange={setSortField}
        options={[{ value: '', label: '(BOQ order)' }, ...sortable.map((c) => ({ value: c.id, label: c.label }))]}
      />
      <SelectField
        label="Direction"
        value={dir}
        disabled={!sortField}
        onChange={(v) => setDir(v === 'desc' ? 'desc' : 'asc')}
        options={[
          { value: 'asc', label: 'Ascending' },
          { value: 'desc', label: 'Descending' },
        ]}
      />
      <p className="muted">Sub-items always stay under their summary item.</p>
    </Dialog>
  );
}

/** The choices of a rule's value on a code or the responsible column (compared by id), else null for a text box. */
function valueChoices(field: string, extras: Extras): [string, string][] | null {
  if (field === 'resourceId') return extras.resources.map((r) => [String(r.id), r.name]);
  if (!field.startsWith('code:')) return null;
  const type = extras.codeTypes.find((t) => `code:${t.id}` === field);
  return (type?.values ?? []).map((v) => [String(v.id), v.code]);
}

/** The caller's saved filters: listed when the dialog opens (a failure leaves the list empty), and saved as new ones. */
function SavedFilters({ filter, onLoad }: { filter: RuleFilter; onLoad: (filter: RuleFilter) => void }) {
  const [saved, setSaved] = useState<SavedFilter[]>([]);
  const [name, setName] = useState('');
  const { busy, error, run } = useAction();
  const reload = () =>
    api.listFilters().then(
      (r) => setSaved(r.status === 'ok' ? r.data : []),
      () => setSaved([]),
    );
  useEffect(() => {
    void reload();
  }, []);
  const save = () =>
    run(async () => {
      unwrapResult(await api.saveFilter({ id: null, name, rules: ruleFilterJson(filter) }));
      setName('');
      await reload();
    });
  return (
    <fieldset className="boq-rules">
      <legend>Saved filters</legend>
      <select
        aria-label="Load a saved filter…"
        value=""
        onChange={(e) => {
          const chosen = saved.find((f) => String(f.id) === e.target.value);
          const read = chosen ? readRuleFilterText(chosen.rules) : null;
          if (read) onLoad(read);
        }}
      >
        <option value="">Load a saved filter…</option>
        {saved.map((f) => (
          <option key={f.id} value={String(f.id)}>
            {f.name}
          </option>
        ))}
      </select>
      <div className="boq-inline-add">
        <input aria-label="Name to save as" placeholder="Name to save as" value={name} onChange={(e) => setName(e.target.value)} />
        <button type="button" className="btn btn-small" disabled={busy || !name.trim() || filter.rules.length === 0} onClick={() => void save()}>
          Save
        </button>
      </div>
      <ErrorText text={error} />
    </fieldset>
  );
}

export function FiltersDialog({
  settings,
  catalogue,
  extras,
  onApply,
  onClose,
}: {
  settings: BoqSettings;
  catalogue: BoqColumn[];
  extras: Extras;
  onApply: (change: Pick<BoqSettings, 'predefined' | 'filter'>) => void;
  onClose: () => void;
}) {
  const [predefined, setPredefined] = useState(settings.predefined ?? '');
  const [filter, setFilter] = useState<RuleFilter>(() => settings.filter ?? { match: 'all', rules: [] });
  const groups = [...new Set(PREDEFINED_FILTERS.map((f) => f.group))];
  const setRule = (i: number, change: Partial<FilterRule>) =>
    setFilter((f) => ({ ...f, rules: f.rules.map((r, j) => (j === i ? { ...r, ...change } : r)) }));
  const apply = (p: string, f: RuleFilter) => {
    onApply({ predefined: p || null, filter: f.rules.length > 0 ? f : null });
    onClose();
  };
  return (
    <Dialog
      title="Filters"
      onClose={onClose}
      width={680}
      actions={
        <>
          <button type="button" className="btn boq-action-left" onClick={() => apply('', { match: 'all', rules: [] })}>
            Show all
          </button>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => apply(predefined, filter)}>
            Apply
          </button>
        </>
      }
    >
      <div className="field">
        <label htmlFor="boq-predefined">Predefined filter</label>
        <select id="boq-predefined" value={predefined} onChange={(e) => setPredefined(e.target.value)}>
          <option value="">(none)</option>
          {groups.map((g) => (
            <optgroup key={g} label={g}>
              {PREDEFINED_FILTERS.filter((f) => f.group === g).map((f) => (
                <option key={f.id} value={f.id}>
                  {f.label}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      </div>
      <fieldset className="boq-rules">
        <legend>Your filter</legend>
        <div className="boq-rule-match">
          <label htmlFor="boq-match">Show items that match</label>
          <select id="boq-match" value={filter.match} onChange={(e) => setFilter((f) => ({ ...f, match: e.target.value === 'any' ? 'any' : 'all' }))}>
            <option value="all">all</option>
            <option value="any">any</option>
          </select>
          <span>of these rules:</span>
        </div>
        {filter.rules.map((rule, i) => (
          <div key={i} className="boq-rule">
            <select aria-label={`Rule ${i + 1} field`} value={rule.field} onChange={(e) => setRule(i, { field: e.target.value })}>
              {catalogue.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
            <select aria-label={`Rule ${i + 1} operator`} value={rule.op} onChange={(e) => setRule(i, { op: e.target.value as RuleOp })}>
              {RULE_OPS.map(([op, label]) => (
                <option key={op} value={op}>
                  {label}
                </option>
              ))}
            </select>
            {rule.op === 'empty' || rule.op === 'notEmpty' ? (
              <span />
            ) : valueChoices(rule.field, extras) ? (
              <select aria-label={`Rule ${i + 1} value`} value={rule.value} onChange={(e) => setRule(i, { value: e.target.value })}>
                {[['', ''] as [string, string], ...valueChoices(rule.field, extras)!].map(([id, text]) => (
                  <option key={id} value={id}>
                    {text}
                  </option>
                ))}
              </select>
            ) : (
              <input aria-label={`Rule ${i + 1} value`} value={rule.value} onChange={(e) => setRule(i, { value: e.target.value })} />
            )}
            <button
              type="button"
              className="btn btn-small"
              aria-label="Remove rule"
              title="Remove rule"
              onClick={() => setFilter((f) => ({ ...f, rules: f.rules.filter((_, j) => j !== i) }))}
            >
              ✕
            </button>
          </div>
        ))}
        <div>
          <button
            type="button"
            className="btn btn-small"
            onClick={() => setFilter((f) => ({ ...f, rules: [...f.rules, { field: 'description', op: 'contains', value: '' }] }))}
          >
            + Add rule
          </button>
        </div>
      </fieldset>
      <SavedFilters filter={filter} onLoad={setFilter} />
    </Dialog>
  );
}

export function DuplicatesDialog({ duplicates, writable, onRenumber, onClose }: { duplicates: Record<string, number[]>; writable: boolean; onRenumber: () => void; onClose: () => void }) {
  const keys = Object.keys(duplicates).sort();
  return (
    <Dialog
      title="BOQ ID numbering and duplicates"
      onClose={onClose}
      width={480}
      actions={
        <>
          {writable && (
            <button type="button" className="btn" onClick={onRenumber}>
              Renumber a bill…
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={onClose}>
            Close
          </button>
        </>
      }
    >
      {keys.length === 0 ? (
        <p>No duplicate BOQ IDs.</p>
      ) : (
        <ul className="boq-duplicates">
          {keys.map((k) => (
            <li key={k}>
              <strong>{k}</strong> — {counted(duplicates[k].length, 'item')}
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

export function GoToDialog({ view, onGo, onClose }: { view: BoqView; onGo: (item: ItemRow) => void; onClose: () => void }) {
  const [text, setText] = useState('');
  const matches = useMemo(() => {
    const t = text.trim().toLowerCase();
    const out: ItemRow[] = [];
    for (const item of view.items) {
      if (item.ref.toLowerCase().startsWith(t)) out.push(item);
      if (out.length === 20) break;
    }
    return out;
  }, [text, view.items]);
  return (
    <Dialog title="Go to BOQ item" onClose={onClose} width={520}>
      <input
        aria-label="BOQ ID"
        placeholder="BOQ ID"
        data-autofocus
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && matches[0]) {
            e.preventDefault();
            onGo(matches[0]);
          }
        }}
      />
      <ul className="boq-goto" aria-label="Matching items">
        {matches.map((item) => (
          <li key={item.id}>
            <button type="button" className="boq-goto-item" onClick={() => onGo(item)}>
              <strong>{item.ref}</strong> <span>{item.description}</span>
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
