// The BOQ screen's view settings, kept per user under "boq.layout", and the
// saved layout records they turn into and are read back from.
import type { Layout } from '../../api/boq';

export type RuleOp = '=' | '!=' | '>' | '>=' | '<' | '<=' | 'contains' | 'empty' | 'notEmpty';

export interface FilterRule {
  field: string;
  op: RuleOp;
  value: string;
}

export interface RuleFilter {
  match: 'all' | 'any';
  rules: FilterRule[];
}

export interface SortSetting {
  field: string;
  dir: 'asc' | 'desc';
}

export interface BoqSettings {
  visible: string[];
  widths: Record<string, number>;
  decimals: number;
  group1: string;
  group2: string;
  sort: SortSetting | null;
  predefined: string | null;
  filter: RuleFilter | null;
}

export const LAYOUT_KEY = 'boq.layout';

export const DEFAULT_VISIBLE = ['ref', 'description', 'unit', 'qty', 'rate', 'amount', 'remarks'];

export const DEFAULT_SETTINGS: BoqSettings = {
  visible: DEFAULT_VISIBLE,
  widths: {},
  decimals: 2,
  group1: 'bill',
  group2: '',
  sort: null,
  predefined: null,
  filter: null,
};

export const RULE_OPS: [RuleOp, string][] = [
  ['=', 'equals'],
  ['!=', 'is not'],
  ['>', '>'],
  ['>=', '≥'],
  ['<', '<'],
  ['<=', '≤'],
  ['contains', 'contains'],
  ['empty', 'is empty'],
  ['notEmpty', 'is not empty'],
];

const OPS = new Set(RULE_OPS.map(([op]) => op));

function readRuleFilter(value: unknown): RuleFilter | null | undefined {
  if (value === null) return null;
  if (!value || typeof value !== 'object') return undefined;
  const f = value as Record<string, unknown>;
  if (!Array.isArray(f.rules)) return undefined;
  const rules = f.rules.filter(
    (r): r is FilterRule =>
      !!r && typeof r === 'object' && typeof (r as FilterRule).field === 'string' && OPS.has((r as FilterRule).op) && typeof (r as FilterRule).value === 'string',
  );
  return { match: f.match === 'any' ? 'any' : 'all', rules };
}

type Loose = Record<string, unknown>;

const isObject = (v: unknown): v is Loose => !!v && typeof v === 'object' && !Array.isArray(v);

function readVisible(v: unknown): string[] | undefined {
  return Array.isArray(v) && v.every((x) => typeof x === 'string') ? (v as string[]) : undefined;
}

function readWidths(v: unknown): Record<string, number> | undefined {
  if (!isObject(v)) return undefined;
  return Object.fromEntries(Object.entries(v).filter(([, w]) => typeof w === 'number' && w > 0)) as Record<string, number>;
}

function readDecimals(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isInteger(v) ? Math.min(6, Math.max(0, v)) : undefined;
}

function readSort(v: unknown): SortSetting | null | undefined {
  if (v === null) return null;
  if (!isObject(v) || typeof v.field !== 'string') return undefined;
  return { field: v.field, dir: v.dir === 'desc' ? 'desc' : 'asc' };
}

/** A stored settings object laid over the defaults; text that cannot be read leaves the defaults. */
export function readSettings(stored: string | undefined | null): BoqSettings {
  const settings: BoqSettings = { ...DEFAULT_SETTINGS };
  if (!stored) return settings;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return settings;
  }
  if (!isObject(value)) return settings;
  const s = value;
  settings.visible = readVisible(s.visible) ?? settings.visible;
  settings.widths = readWidths(s.widths) ?? settings.widths;
  settings.decimals = readDecimals(s.decimals) ?? settings.decimals;
  if (typeof s.group1 === 'string') settings.group1 = s.group1;
  if (typeof s.group2 === 'string') settings.group2 = s.group2;
  const sort = readSort(s.sort);
  if (sort !== undefined) settings.sort = sort;
  if (s.predefined === null || typeof s.predefined === 'string') settings.predefined = s.predefined as string | null;
  const filter = readRuleFilter(s.filter);
  if (filter !== undefined) settings.filter = filter;
  return settings;
}

/** The settings as they are stored. */
export function settingsJson(s: BoqSettings): string {
  const { visible, widths, decimals, group1, group2, sort, predefined, filter } = s;
  return JSON.stringify({ visible, widths, decimals, group1, group2, sort, predefined, filter });
}

/** A rule filter as JSON text, keys in the order match, rules and field, op, value. */
export function ruleFilterJson(filter: RuleFilter): string {
  return JSON.stringify({ match: filter.match, rules: filter.rules.map(({ field, op, value }) => ({ field, op, value })) });
}

/** A saved filter's rules text as a rule filter; null when it cannot be read. */
export function readRuleFilterText(text: string): RuleFilter | null {
  try {
    return readRuleFilter(JSON.parse(text)) ?? null;
  } catch {
    return null;
  }
}

/** The settings saved as a layout of the BOQ window under this id (null for a new one), name and shared flag. */
export function layoutRecord(s: BoqSettings, target: { id: number | null; name: string; shared: boolean }): Layout {
  return {
    id: target.id,
    name: target.name,
    window: 'boq',
    shared: target.shared,
    columns: JSON.stringify({ visible: s.visible, widths: s.widths, decimals: s.decimals }),
    group1: s.group1 || null,
    group2: s.group2 || null,
    sort: JSON.stringify(s.sort ? [{ field: s.sort.field, dir: s.sort.dir }] : []),
    filters: JSON.stringify({ predefined: s.predefined, filter: s.filter ? JSON.parse(ruleFilterJson(s.filter)) : null }),
  };
}

/**
 * The settings a layout opens with, every missing value at the layout defaults
 * (default columns, no widths, 2 decimals, no grouping, sort or filters); null
 * when a state text is not JSON or the columns or filters are null.
 */
export function settingsFromLayout(layout: Pick<Layout, 'columns' | 'group1' | 'group2' | 'sort' | 'filters'>): BoqSettings | null {
  let columns: unknown;
  let sort: unknown;
  let filters: unknown;
  try {
    columns = JSON.parse(layout.columns);
    sort = JSON.parse(layout.sort);
    filters = JSON.parse(layout.filters);
  } catch {
    return null;
  }
  if (columns === null || filters === null) return null;
  const c: Loose = isObject(columns) ? columns : {};
  const f: Loose = isObject(filters) ? filters : {};
  return {
    visible: readVisible(c.visible) ?? DEFAULT_VISIBLE,
    widths: readWidths(c.widths) ?? {},
    decimals: readDecimals(c.decimals) ?? 2,
    group1: layout.group1 ?? '',
    group2: layout.group1 ? (layout.group2 ?? '') : '',
    sort: (Array.isArray(sort) ? readSort(sort[0] ?? null) : null) ?? null,
    predefined: typeof f.predefined === 'string' ? f.predefined : null,
    filter: readRuleFilter(f.filter ?? null) ?? null,
  };
}
