// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { BillRow, ItemRow } from '../../api/boq';
import type { Extras } from './columns';
import { buildRows, collapseAllKeys, firstRows, ruleMatches, type GridRow, type RowInput } from './rows';
import { DEFAULT_SETTINGS, type BoqSettings, type FilterRule } from './settings';

const bill = (id: number, no: string, name: string): BillRow => ({
  id,
  no,
  name,
  kind: 'measured',
  pay: null,
  methodOfMeasurement: '',
  notes: '',
  sort: id,
  amount: '0.00',
  items: 0,
  rule: null,
});

let nextId = 1;
function item(over: Partial<ItemRow> = {}): ItemRow {
  const id = over.id ?? nextId++;
  return {
    id,
    billId: 1,
    parentId: null,
    section: '',
    ref: '',
    description: `Item ${id}`,
    unit: 'm2',
    qty: '1',
    rate: '1',
    amount: '1.00',
    budget: null,
    basis: null,
    feePct: null,
    variationId: null,
    resourceId: null,
    activityCode: '',
    remarks: '',
    sort: 0,
    isSummary: false,
    codes: {},
    udf: {},
    ...over,
  };
}

const BILLS = [bill(1, '1', 'Substructure'), bill(2, '2', 'Superstructure')];
const flat: Partial<BoqSettings> = { group1: '' };

function rows(items: ItemRow[], settings: Partial<BoqSettings> = {}, extra: Partial<RowInput> = {}): GridRow[] {
  return buildRows({ items, bills: BILLS, duplicates: {}, settings: { ...DEFAULT_SETTINGS, ...settings }, search: '', collapsed: new Set(), ...extra });
}

/** Each row as text: items as their description at their depth, groups as label = amount (count). */
function shape(list: GridRow[]): string[] {
  return list.map((r) => (r.kind === 'group' ? `${'#'.repeat(r.level)} ${r.label} = ${r.amount} (${r.count})` : `${'.'.repeat(r.depth)}${r.item.description}`));
}

// A summary with two children, one of them summing two more; then a plain item in bill 2.
function outline() {
  const s = item({ id: 10, description: 'Walls', isSummary: true, unit: 'm2', amount: '30.00' });
  const a = item({ id: 11, parentId: 10, description: 'Plaster to walls', unit: 'm3', amount: '10.00' });
  const b = item({ id: 12, parentId: 10, description: 'Paint', isSummary: true, unit: 'm3', amount: '20.00' });
  const b1 = item({ id: 13, parentId: 12, description: 'Primer', amount: '5.00' });
  const b2 = item({ id: 14, parentId: 12, description: 'Emulsion', amount: '15.00' });
  const c = item({ id: 20, billId: 2, description: 'Columns', unit: 'nr', amount: '999.99' });
  return [s, a, b, b1, b2, c];
}

describe('the BOQ row builder', () => {
  it('lays items out as the outline tree, grouped by bill with subtotals of valued items only', () => {
    expect(shape(rows(outline()))).toEqual([
      '# Bill 1 — Substructure = 30.00 (1)',
      'Walls',
      '.Plaster to walls',
      '.Paint',
      '..Primer',
      '..Emulsion',
      '# Bill 2 — Superstructure = 999.99 (1)',
      'Columns',
    ]);
  });

  it('shows a found item with its summary ancestors only, while the subtotal keeps the hidden children', () => {
    expect(shape(rows(outline(), {}, { search: 'WALL' }))).toEqual([
      '# Bill 1 — Substructure = 30.00 (1)',
      'Walls',
      '.Plaster to walls',
    ]);
    expect(shape(rows(outline(), {}, { search: 'primer' }))).toEqual(['# Bill 1 — Substructure = 30.00 (1)', 'Walls', '.Paint', '..Primer']);
  });

  it('puts a whole subtree in the group of its top item, whatever its children hold', () => {
    expect(shape(rows(outline(), { group1: 'unit' }))).toEqual([
      '# m2 = 30.00 (1)',
      'Walls',
      '.Plaster to walls',
      '.Paint',
      '..Primer',
      '..Emulsion',
      '# nr = 999.99 (1)',
      'Columns',
    ]);
  });

  it('groups on two levels; collapsing a first-level group hides its second level and items', () => {
    const items = [
      item({ description: 'A', unit: 'm2', section: 'S1', amount: '1.50' }),
      item({ description: 'B', unit: 'm2', section: '', amount: '2.25' }),
      item({ description: 'C', unit: '', section: 'S1', amount: '-1.00' }),
    ];
    const settings = { group1: 'unit', group2: 'section' };
    expect(shape(rows(items, settings))).toEqual(['# (blank) = -1.00 (1)', '## S1 = -1.00 (1)', 'C', '# m2 = 3.75 (2)', '## (blank) = 2.25 (1)', 'B', '## S1 = 1.50 (1)', 'A']);
    expect(shape(rows(items, settings, { collapsed: new Set(['g1:m2', 'g1:|g2:S1']) }))).toEqual(['# (blank) = -1.00 (1)', '## S1 = -1.00 (1)', '# m2 = 3.75 (2)']);
  });

  it('shows every bill grouped by bill, an empty one too unless a filter or search is set; bill rows name their bill', () => {
    const three = [bill(1, '1', 'Substructure'), bill(2, '2', 'Superstructure'), bill(3, '3', 'Finishes')];
    const items = [item({ billId: 2, description: 'Columns' })];
    const of = (over: Partial<RowInput> = {}) => buildRows({ items, bills: three, duplicates: {}, settings: DEFAULT_SETTINGS, search: '', collapsed: new Set(), ...over });
    expect(shape(of())).toEqual(['# Bill 1 — Substructure = 0.00 (0)', '# Bill 2 — Superstructure = 1.00 (1)', 'Columns', '# Bill 3 — Finishes = 0.00 (0)']);
    expect(of().flatMap((r) => (r.kind === 'group' ? [r.billId] : []))).toEqual([1, 2, 3]);
    expect(shape(of({ search: 'col' }))).toEqual(['# Bill 2 — Superstructure = 1.00 (1)', 'Columns']);
    expect(shape(of({ settings: { ...DEFAULT_SETTINGS, predefined: 'dq-zero-qty' } }))).toEqual([]);
    expect(of({ settings: { ...DEFAULT_SETTINGS, group1: 'unit', group2: 'bill' } }).map((r) => (r.kind === 'group' ? r.billId : 'item'))).toEqual([undefined, 2, 'item']);
  });

  it('labels basis groups and bills it does not know', () => {
    const items = [item({ basis: 'lumpsum' }), item({ basis: null }), item({ billId: 9, basis: 'odd' })];
    expect(shape(rows(items, { group1: 'basis' })).filter((r) => r.startsWith('#'))).toEqual([
      '# (inherited) = 1.00 (1)',
      '# Lump sum (% complete) = 1.00 (1)',
      '# odd = 1.00 (1)',
    ]);
    expect(shape(rows([item({ billId: 9 })], { predefined: 'str-top' })).filter((r) => r.startsWith('#'))).toEqual(['# Bill = 1.00 (1)']);
  });

  it('sorts only the top items, numbers as numbers, children staying under their summary', () => {
    const items = [
      item({ ref: '10', description: 'ten', amount: '999.99' }),
      item({ id: 30, ref: '2', description: 'two', amount: '1000.00', isSummary: true }),
      item({ parentId: 30, description: 'z child', amount: '1.00' }),
      item({ parentId: 30, description: 'a child', amount: '999.00' }),
      item({ ref: '1.5', description: 'one and a half', amount: '-5.00' }),
    ];
    expect(shape(rows(items, { ...flat, sort: { field: 'amount', dir: 'desc' } }))).toEqual(['two', '.z child', '.a child', 'ten', 'one and a half']);
    expect(shape(rows(items, { ...flat, sort: { field: 'ref', dir: 'asc' } }))).toEqual(['one and a half', 'two', '.z child', '.a child', 'ten']);
  });

  it('sorts fee percentages as decimals', () => {
    const items = ['5.5', '5.25', '', '40'].map((feePct, i) => item({ description: `f${i}`, feePct: feePct || null }));
    expect(shape(rows(items, { ...flat, sort: { field: 'feePct', dir: 'asc' } }))).toEqual(['f2', 'f1', 'f0', 'f3']);
  });

  it('needs an item to pass both the predefined filter and the rule filter', () => {
    const items = [
      item({ description: 'zero m2', rate: '0', unit: 'm2' }),
      item({ description: 'zero m3', rate: '0.000', unit: 'm3' }),
      item({ description: 'priced m2', rate: '12', unit: 'm2' }),
      item({ description: 'zero summary', rate: '0', isSummary: true, unit: 'm2' }),
    ];
    const filter = { match: 'all' as const, rules: [{ field: 'unit', op: '=' as const, value: 'M2' }] };
    expect(shape(rows(items, { ...flat, predefined: 'dq-zero-rate' }))).toEqual(['zero m2', 'zero m3']);
    expect(shape(rows(items, { ...flat, predefined: 'dq-zero-rate', filter }))).toEqual(['zero m2']);
    expect(shape(rows(items, { ...flat, filter: { ...filter, rules: [...filter.rules, { field: 'rate', op: '>', value: '5' }], match: 'any' } }))).toEqual([
      'zero m2',
      'priced m2',
      'zero summary',
    ]);
  });

  it.each([
    ['provisional sums', 'Provisional Sum for testing', null, true],
    ['prime cost with a space', 'Prime  cost of fittings', null, true],
    ['a standalone P.C.', 'Allow the P.C. amount', null, true],
    ['PS as a word', 'PS for signage', null, true],
    ['PS inside a word', 'Upstand', null, false],
    ['the ps basis', 'Signage', 'ps', true],
  ])('finds provisional / prime cost items: %s', (_, description, basis, expected) => {
    expect(rows([item({ description, basis })], { ...flat, predefined: 'pay-ps' }).length).toBe(expected ? 1 : 0);
  });

  it('marks duplicates and filters them by any list of the map', () => {
    const items = [item({ id: 1, ref: 'A1' }), item({ id: 2, ref: ' a1' }), item({ id: 3, ref: 'B' })];
    const built = rows(items, { ...flat, predefined: 'dq-dup-ref' }, { duplicates: { A1: [1, 2] } });
    expect(built.map((r) => r.kind === 'item' && [r.item.id, r.duplicate])).toEqual([
      [1, true],
      [2, true],
    ]);
  });

  it('indents an item 40 levels deep as if it were 32 levels deep', () => {
    const chain = Array.from({ length: 41 }, (_, i) => item({ id: 100 + i, parentId: i === 0 ? null : 99 + i, isSummary: i < 40 }));
    const last = rows(chain, flat).at(-1)!;
    expect(last.kind === 'item' && last.depth).toBe(32);
  });

  it('shows an item whose parent is not in the view at the top level', () => {
    expect(shape(rows([item({ description: 'orphan', parentId: 4242 })], flat))).toEqual(['orphan']);
  });

  it('collapses every group and every item with visible children, and shows all again when the set is empty', () => {
    const input = { items: outline(), bills: BILLS, duplicates: {}, settings: DEFAULT_SETTINGS, search: '' };
    const keys = collapseAllKeys(input);
    expect([...keys].sort()).toEqual(['g1:1', 'g1:2', 'item:10', 'item:12']);
    expect(shape(buildRows({ ...input, collapsed: keys }))).toEqual(['# Bill 1 — Substructure = 30.00 (1)', '# Bill 2 — Superstructure = 999.99 (1)']);
    expect(shape(buildRows({ ...input, collapsed: new Set(['item:12']) }))).toContain('.Paint');
    expect(shape(buildRows({ ...input, collapsed: new Set(['item:12']) }))).not.toContain('..Primer');
  });
});

describe('the first rows of a view still arriving', () => {
  const first = (items: ItemRow[], settings: Partial<BoqSettings> = {}, search = '') =>
    firstRows({ items, bills: BILLS, duplicates: {}, settings: { ...DEFAULT_SETTINGS, ...settings }, search, collapsed: new Set() });
  // The first four items of the outline have come: bill 2 has none yet.
  const start = outline().slice(0, 4);

  it('lays out the items come so far as the whole will, their groups without counts or amounts, and no bill yet without items', () => {
    const list = first(start);
    expect(shape(list)).toEqual(shape(rows(start)).slice(0, 5));
    expect(list.map((r) => r.kind === 'group' && r.pending)).toEqual([true, false, false, false, false]);
    expect(shape(first(start, flat))).toEqual(['Walls', '.Plaster to walls', '.Paint', '..Primer']);
  });

  it.each([
    ['a sort', { sort: { field: 'amount', dir: 'desc' } }, ''],
    ['a rule filter', { filter: { match: 'all', rules: [{ field: 'unit', op: '=', value: 'm3' }] } }, ''],
    ['a predefined filter', { predefined: 'str-summary' }, ''],
    ['a grouping by another field', { group1: 'unit' }, ''],
    ['a second grouping', { group2: 'unit' }, ''],
    ['a search', {}, 'paint'],
  ] as const)('are none under %s, which a later item could come before', (_, settings, search) => {
    expect(first(start, settings as Partial<BoqSettings>, search)).toEqual([]);
  });

  it('follow a filter without rules as the unfiltered view', () => {
    expect(shape(first(start, { filter: { match: 'all', rules: [] } }))).toEqual(shape(first(start)));
  });
});

describe('filter rules', () => {
  const extras: Extras = { codeTypes: [], resources: [], udfs: [{ id: 7, name: 'Weight', type: 'number', options: [] }, { id: 8, name: 'Grade', type: 'text', options: [] }] };
  const it1 = item({ amount: '999.99', budget: '1000.00', feePct: '10', unit: 'm²', codes: { '3': 42 }, udf: { '7': '12.5', '8': '9.5' } });
  const it2 = item({ amount: '1000.01', budget: null, feePct: '4.5', description: 'Béton armé', udf: { '8': '10.25' } });
  const matches = (rule: FilterRule, i: ItemRow) => ruleMatches(rule, i, new Map(BILLS.map((b) => [b.id, b])), extras);

  it.each<[string, FilterRule, boolean, boolean]>([
    ['amounts as decimals', { field: 'amount', op: '>', value: '1000' }, false, true],
    ['fee percentages as decimals, not as text', { field: 'feePct', op: '>', value: '5' }, true, false],
    ['a number field with a text value as text', { field: 'amount', op: '=', value: 'abc' }, false, false],
    ['an empty budget as 0', { field: 'budget', op: '<', value: '1' }, false, true],
    ['number UDFs as decimals', { field: 'udf:7', op: '>=', value: '9' }, true, false],
    ['text UDFs holding numbers as decimals', { field: 'udf:8', op: '>', value: '10' }, false, true],
    ['text UDFs holding text as text', { field: 'udf:8', op: '>', value: 'abc' }, false, false],
    ['contains with an empty value', { field: 'description', op: 'contains', value: '' }, true, true],
    ['contains ignoring case', { field: 'description', op: 'contains', value: 'BÉTON' }, false, true],
    ['equals ignoring accents and case', { field: 'description', op: '=', value: 'beton ARME' }, false, true],
    ['a code by its value id', { field: 'code:3', op: '=', value: '42' }, true, false],
    ['is empty', { field: 'budget', op: 'empty', value: '' }, false, true],
    ['is not empty', { field: 'budget', op: 'notEmpty', value: '' }, true, false],
    ['the bill by number and name', { field: 'bill', op: 'contains', value: '1 sub' }, true, true],
  ])('compares %s', (_, rule, first, second) => {
    expect([matches(rule, it1), matches(rule, it2)]).toEqual([first, second]);
  });
});
