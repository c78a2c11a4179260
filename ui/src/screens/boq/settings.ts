// The BOQ screen's view settings, kept per user under "boq.layout".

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
  if (!value || typeof value !== 'object' || Array.isArray(value)) return settings;
  const s = value as Record<string, unknown>;
  if (Array.isArray(s.visible) && s.visible.every((v) => typeof v === 'string')) settings.visible = s.visible as string[];
  if (s.widths && typeof s.widths === 'object' && !Array.isArray(s.widths)) {
    settings.widths = Object.fromEntries(Object.entries(s.widths).filter(([, w]) => typeof w === 'number' && w > 0)) as Record<string, number>;
  }
  if (typeof s.decimals === 'number' && Number.isInteger(s.decimals)) settings.decimals = Math.min(6, Math.max(0, s.decimals));
  if (typeof s.group1 === 'string') settings.group1 = s.group1;
  if (typeof s.group2 === 'string') settings.group2 = s.group2;
  if (s.sort === null) settings.sort = null;
  else if (s.sort && typeof s.sort === 'object' && typeof (s.sort as SortSetting).field === 'string') {
    settings.sort = { field: (s.sort as SortSetting).field, dir: (s.sort as SortSetting).dir === 'desc' ? 'desc' : 'asc' };
  }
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
