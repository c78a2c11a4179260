// The row builder of the BOQ grid: the view's items narrowed by the filters
// and the search, arranged as the outline tree under their summary items,
// grouped on up to two levels with subtotals, and sorted.
import type { BillRow, ItemRow } from '../../api/boq';
import { centsText, compareDecimal, isRuleNumber, moneyCents } from '../../components/decimalText';
import { searchText } from '../../subsystems/boq/itemSearch';
import { NO_EXTRAS, type Extras } from './columns';
import { basisLabel } from '../../subsystems/boq/boqLabels';
import type { BoqSettings, FilterRule, RuleFilter } from './settings';

export const MAX_DEPTH = 32;

export interface ItemGridRow {
  kind: 'item';
  /** "i" + the item id. */
  id: string;
  item: ItemRow;
  depth: number;
  hasChildren: boolean;
  duplicate: boolean;
}

export interface GroupGridRow {
  kind: 'group';
  /** The group key ("g1:…" or "g1:…|g2:…"), also the row id. */
  id: string;
  level: 1 | 2;
  label: string;
  count: number;
  /** Money text of the group's items. */
  amount: string;
  /** The bill of a group by bill: "+ Item" and paste add to it while the row is selected. */
  billId?: number;
  /** Drawn while only the view's first items have come: the count and amount are not known yet. */
  pending?: boolean;
}

export type GridRow = ItemGridRow | GroupGridRow;

// Text comparisons ignore case and accents; the sorting one reads digit runs as numbers.
const textCollator = new Intl.Collator('en', { sensitivity: 'base' });
const sortCollator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });

/** Fields whose values are decimal numbers: rules and sorting compare them as numbers. */
export function isNumericField(field: string, extras: Extras = NO_EXTRAS): boolean {
  if (field === 'qty' || field === 'rate' || field === 'amount' || field === 'budget' || field === 'feePct') return true;
  if (field.startsWith('udf:')) {
    const udf = extras.udfs.find((u) => `udf:${u.id}` === field);
    return udf === undefined || udf.type === 'number';
  }
  return false;
}

/** Fields whose rules compare as exact decimals when both sides are numbers: any user-defined field among them. */
export function isRuleNumericField(field: string, extras: Extras = NO_EXTRAS): boolean {
  return field.startsWith('udf:') || isNumericField(field, extras);
}

/** An item's value of a field, as filter rules, sorting and group keys read it. */
export function fieldValue(item: ItemRow, field: string, billsById: Map<number, BillRow>): string {
  switch (field) {
    case 'bill': {
      const bill = billsById.get(item.billId);
      return bill ? `${bill.no} ${bill.name}` : '';
    }
    case 'ref':
    case 'description':
    case 'unit':
    case 'section':
    case 'qty':
    case 'rate':
    case 'amount':
    case 'remarks':
    case 'activityCode':
      return item[field] ?? '';
    case 'basis':
    case 'budget':
    case 'feePct':
      return item[field] ?? '';
    case 'resourceId':
      return item.resourceId === null ? '' : String(item.resourceId);
  }
  if (field.startsWith('udf:')) return item.udf[field.slice(4)] ?? '';
  if (field.startsWith('code:')) {
    const v = item.codes[field.slice(5)];
    return v === undefined ? '' : String(v);
  }
  return '';
}

const blank = (text: string | null | undefined) => (text ?? '').trim() === '';
const PS_PATTERN = /provisional sum|prime\s*cost|\bP\.?[SC]\.?\b/i;

export interface PredefinedFilter {
  group: string;
  id: string;
  label: string;
  test: (item: ItemRow, duplicateIds: Set<number>) => boolean;
}

export const PREDEFINED_FILTERS: PredefinedFilter[] = [
  { group: 'Status', id: 'status-vo', label: 'Variation items', test: (i) => i.variationId !== null },
  { group: 'Status', id: 'status-contract', label: 'Contract items (no variation)', test: (i) => i.variationId === null },
  {
    group: 'Progress & payment',
    id: 'pay-ps',
    label: 'Provisional / prime cost items',
    test: (i) => i.basis === 'ps' || PS_PATTERN.test(i.description),
  },
  { group: 'Contract type', id: 'ct-lumpsum', label: 'Lump-sum items', test: (i) => i.basis === 'lumpsum' },
  { group: 'Contract type', id: 'ct-remeasure', label: 'Remeasured items', test: (i) => i.basis === 'remeasure' },
  { group: 'Contract type', id: 'ct-inherit', label: 'Basis inherited from bill / project', test: (i) => !i.basis },
  { group: 'Cost control', id: 'cost-budget', label: 'Items with a budget', test: (i) => i.budget !== null && i.budget !== '' },
  {
    group: 'Cost control',
    id: 'cost-over',
    label: 'Amount above budget',
    test: (i) => i.budget !== null && i.budget !== '' && compareDecimal(i.amount, i.budget) > 0,
  },
  { group: 'Structure', id: 'str-summary', label: 'Summary items', test: (i) => i.isSummary },
  { group: 'Structure', id: 'str-sub', label: 'Sub-items', test: (i) => i.parentId !== null },
  { group: 'Structure', id: 'str-top', label: 'Top-level items', test: (i) => i.parentId === null },
  { group: 'Data quality', id: 'dq-zero-qty', label: 'Zero quantity', test: (i) => !i.isSummary && compareDecimal(i.qty, '0') === 0 },
  { group: 'Data quality', id: 'dq-zero-rate', label: 'Zero rate', test: (i) => !i.isSummary && compareDecimal(i.rate, '0') === 0 },
  { group: 'Data quality', id: 'dq-no-unit', label: 'No unit', test: (i) => !i.isSummary && blank(i.unit) },
  { group: 'Data quality', id: 'dq-no-ref', label: 'No BOQ ID', test: (i) => blank(i.ref) },
  { group: 'Data quality', id: 'dq-dup-ref', label: 'Duplicate BOQ IDs', test: (i, dups) => dups.has(i.id) },
  { group: 'Data quality', id: 'dq-no-desc', label: 'No description', test: (i) => blank(i.description) },
];

export function predefinedLabel(id: string | null): string {
  return PREDEFINED_FILTERS.find((f) => f.id === id)?.label ?? '';
}

function applyOp(op: FilterRule['op'], order: number): boolean {
  switch (op) {
    case '=':
      return order === 0;
    case '!=':
      return order !== 0;
    case '>':
      return order > 0;
    case '>=':
      return order >= 0;
    case '<':
      return order < 0;
    case '<=':
      return order <= 0;
    default:
      return false;
  }
}

/** One rule on one item. Numeric fields compare as exact decimals when both sides are numbers. */
export function ruleMatches(rule: FilterRule, item: ItemRow, billsById: Map<number, BillRow>, extras: Extras = NO_EXTRAS): boolean {
  const v = fieldValue(item, rule.field, billsById);
  if (rule.op === 'empty') return blank(v);
  if (rule.op === 'notEmpty') return !blank(v);
  if (rule.op === 'contains') return v.toLowerCase().includes(rule.value.toLowerCase());
  const value = rule.value.trim();
  if (isRuleNumericField(rule.field, extras) && isRuleNumber(value) && (v.trim() === '' || isRuleNumber(v.trim()))) {
    return applyOp(rule.op, compareDecimal(v, value));
  }
  return applyOp(rule.op, textCollator.compare(v, rule.value));
}

function filterPasses(filter: RuleFilter, item: ItemRow, billsById: Map<number, BillRow>, extras: Extras): boolean {
  return filter.match === 'any'
    ? filter.rules.some((r) => ruleMatches(r, item, billsById, extras))
    : filter.rules.every((r) => ruleMatches(r, item, billsById, extras));
}

export interface RowInput {
  items: ItemRow[];
  bills: BillRow[];
  duplicates: Record<string, number[]>;
  settings: BoqSettings;
  search: string;
  collapsed: ReadonlySet<string>;
  extras?: Extras;
}

/** The ids that occur in any list of `duplicates`. */
export function duplicateIds(duplicates: Record<string, number[]>): Set<number> {
  const ids = new Set<number>();
  for (const list of Object.values(duplicates)) for (const id of list) ids.add(id);
  return ids;
}

function compareFor(field: string, extras: Extras, billsById: Map<number, BillRow>): (a: ItemRow, b: ItemRow) => number {
  if (isNumericField(field, extras)) return (a, b) => compareDecimal(fieldValue(a, field, billsById), fieldValue(b, field, billsById));
  return (a, b) => sortCollator.compare(fieldValue(a, field, billsById), fieldValue(b, field, billsById));
}

/** The fields offered for grouping, with their labels. */
export function groupFields(extras: Extras = NO_EXTRAS): [string, string][] {
  return [
    ['bill', 'Bill'],
    ['section', 'Section'],
    ['unit', 'Unit'],
    ['basis', 'Valuation basis'],
    ...extras.codeTypes.map((t): [string, string] => [`code:${t.id}`, `Code: ${t.name}`]),
    ...extras.udfs.map((u): [string, string] => [`udf:${u.id}`, u.name]),
  ];
}

/** The grid rows for the view and the screen's settings, search text and collapsed keys. */
export function buildRows(input: RowInput): GridRow[] {
  const { items, bills, settings, collapsed } = input;
  const extras = input.extras ?? NO_EXTRAS;
  const billsById = new Map(bills.map((b) => [b.id, b]));
  const dups = duplicateIds(input.duplicates);
  const byId = new Map<number, ItemRow>();
  for (const item of items) byId.set(item.id, item);
  const children = new Map<number, ItemRow[]>();
  for (const item of items) {
    if (item.parentId === null || !byId.has(item.parentId)) continue;
    const list = children.get(item.parentId);
    if (list) list.push(item);
    else children.set(item.parentId, [item]);
  }

  // Passing items and their ancestors are visible.
  const predefined = settings.predefined ? PREDEFINED_FILTERS.find((f) => f.id === settings.predefined) : undefined;
  const rules = settings.filter && settings.filter.rules.length > 0 ? settings.filter : null;
  const search = input.search.trim().toLowerCase();
  const visible = new Set<number>();
  for (const item of items) {
    if (predefined && !predefined.test(item, dups)) continue;
    if (rules && !filterPasses(rules, item, billsById, extras)) continue;
    if (search && !searchText(item).includes(search)) continue;
    let at: ItemRow | undefined = item;
    while (at && !visible.has(at.id)) {
      visible.add(at.id);
      at = at.parentId === null ? undefined : byId.get(at.parentId);
    }
  }

  // An item whose parent is not in the view stands at the top level.
  const top = items.filter((i) => visible.has(i.id) && (i.parentId === null || !byId.has(i.parentId)));

  const depthOf = (item: ItemRow) => {
    let depth = 0;
    let at = item;
    while (depth < MAX_DEPTH && at.parentId !== null) {
      const parent = byId.get(at.parentId);
      if (!parent) break;
      depth += 1;
      at = parent;
    }
    return depth;
  };

  const out: GridRow[] = [];
  const none: ItemRow[] = [];
  const shown = new Set<number>();
  const pushSubtree = (root: ItemRow) => {
    const stack: ItemRow[] = [root];
    while (stack.length > 0) {
      const item = stack.pop()!;
      if (shown.has(item.id)) continue;
      shown.add(item.id);
      const all = children.get(item.id);
      const kids = all ? all.filter((c) => visible.has(c.id)) : none;
      out.push({ kind: 'item', id: `i${item.id}`, item, depth: depthOf(item), hasChildren: kids.length > 0, duplicate: dups.has(item.id) });
      if (kids.length > 0 && !collapsed.has(`item:${item.id}`)) {
        for (let k = kids.length - 1; k >= 0; k--) stack.push(kids[k]);
      }
    }
  };

  const sortField = settings.sort?.field;
  const compare = sortField ? compareFor(sortField, extras, billsById) : null;
  const sorted = (list: ItemRow[]) => {
    if (!compare) return list;
    const dir = settings.sort!.dir === 'desc' ? -1 : 1;
    return [...list].sort((a, b) => compare(a, b) * dir);
  };
  const pushItems = (list: ItemRow[]) => {
    for (const item of sorted(list)) pushSubtree(item);
  };

  if (!settings.group1) {
    pushItems(top);
    return out;
  }

  // Group amounts: every valued item under the group's top items, visible or not.
  const amountOf = (list: ItemRow[]) => {
    let cents = 0n;
    const stack = [...list];
    const seen = new Set<number>();
    while (stack.length > 0) {
      const item = stack.pop()!;
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      if (item.isSummary) stack.push(...(children.get(item.id) ?? []));
      else cents += moneyCents(item.amount);
    }
    return centsText(cents);
  };

  const billOrder = new Map(bills.map((b, i) => [String(b.id), i]));
  const keyOf = (item: ItemRow, field: string) => (field === 'bill' ? String(item.billId) : fieldValue(item, field, billsById));
  const orderKeys = (field: string, keys: string[]) =>
    field === 'bill'
      ? keys.sort((a, b) => (billOrder.get(a) ?? Infinity) - (billOrder.get(b) ?? Infinity) || sortCollator.compare(a, b))
      : keys.sort((a, b) => sortCollator.compare(a, b));
  const labelOf = (field: string, key: string) => {
    if (field === 'bill') {
      const bill = billsById.get(Number(key));
      return bill ? `Bill ${bill.no} — ${bill.name}` : 'Bill';
    }
    if (field.startsWith('code:')) {
      if (key === '') return '(no code)';
      const type = extras.codeTypes.find((t) => `code:${t.id}` === field);
      return type?.values.find((v) => String(v.id) === key)?.code ?? key;
    }
    if (field === 'basis') return key === '' ? '(inherited)' : basisLabel(key);
    return key === '' ? '(blank)' : key;
  };
  const groupsOf = (list: ItemRow[], field: string) => {
    const groups = new Map<string, ItemRow[]>();
    for (const item of list) {
      const key = keyOf(item, field);
      const g = groups.get(key);
      if (g) g.push(item);
      else groups.set(key, [item]);
    }
    return orderKeys(field, [...groups.keys()]).map((key) => [key, groups.get(key)!] as const);
  };

  // Grouped by bill and unfiltered, a bill without items still has its row, so that it can get a first item.
  let groups1 = groupsOf(top, settings.group1);
  if (settings.group1 === 'bill' && !predefined && !rules && !search) {
    const used = new Set(items.map((i) => i.billId));
    const empty = bills.filter((b) => !used.has(b.id)).map((b) => [String(b.id), [] as ItemRow[]] as const);
    if (empty.length > 0) {
      const all = new Map([...groups1, ...empty]);
      groups1 = orderKeys('bill', [...all.keys()]).map((key) => [key, all.get(key)!] as const);
    }
  }
  const billOf = (field: string, key: string) => (field === 'bill' && billsById.has(Number(key)) ? { billId: Number(key) } : {});

  for (const [key1, members1] of groups1) {
    const id1 = `g1:${key1}`;
    out.push({
      kind: 'group',
      id: id1,
      level: 1,
      label: labelOf(settings.group1, key1),
      count: members1.length,
      amount: amountOf(members1),
      ...billOf(settings.group1, key1),
    });
    if (collapsed.has(id1)) continue;
    if (!settings.group2) {
      pushItems(members1);
      continue;
    }
    for (const [key2, members2] of groupsOf(members1, settings.group2)) {
      const id2 = `${id1}|g2:${key2}`;
      out.push({
        kind: 'group',
        id: id2,
        level: 2,
        label: labelOf(settings.group2, key2),
        count: members2.length,
        amount: amountOf(members2),
        ...billOf(settings.group2, key2),
      });
      if (!collapsed.has(id2)) pushItems(members2);
    }
  }
  return out;
}

/**
 * The first rows of a view of which only the first items have come: the rows
 * buildRows lays out for those items up to the last item row, each group's
 * count and amount left pending. None when a later item could come before
 * them (a sort, a filter, a search, a grouping other than by bill).
 */
export function firstRows(input: RowInput): GridRow[] {
  const { settings } = input;
  const inOrder =
    settings.sort === null &&
    settings.predefined === null &&
    (settings.filter === null || settings.filter.rules.length === 0) &&
    input.search.trim() === '' &&
    (settings.group1 === '' || settings.group1 === 'bill') &&
    settings.group2 === '';
  if (!inOrder) return [];
  const rows = buildRows(input);
  let last = rows.length;
  while (last > 0 && rows[last - 1].kind !== 'item') last--;
  return rows.slice(0, last).map((r) => (r.kind === 'group' ? { ...r, pending: true } : r));
}

/** The keys "Collapse all" puts into the collapsed set: every group and every item row with visible children. */
export function collapseAllKeys(input: Omit<RowInput, 'collapsed'>): Set<string> {
  const keys = new Set<string>();
  for (const row of buildRows({ ...input, collapsed: new Set() })) {
    if (row.kind === 'group') keys.add(row.id);
    else if (row.hasChildren) keys.add(`item:${row.item.id}`);
  }
  return keys;
}
