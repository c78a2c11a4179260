// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PeriodItem, QtyEdit } from '../../api/periods';
import { summary } from '../../test/periods';
import { EditQueue } from '../../components/editQueue';
import { calendarTotals } from '../../subsystems/valuation/calendarTotals';
import { canEditQuantity, canStart, filteredItems, keptSelection, periodActions, quantityEdit, sameSlot } from './logic';
import { withXlsx } from '../../subsystems/valuation/paymentLabels';


const item = (over: Partial<PeriodItem> = {}): PeriodItem => ({
  itemId: 5,
  billId: 1,
  parentId: null,
  ref: '1.1',
  description: 'Concrete',
  unit: 'm3',
  isSummary: false,
  isVo: false,
  isSum: false,
  basis: 'remeasure',
  boqQty: '100',
  rate: '12.345',
  boqAmount: '1234.50',
  prevSub: '0',
  sub: '0',
  subValue: '0.00',
  prevAppr: '0',
  appr: '0',
  apprValue: '0.00',
  subPct: null,
  apprPct: null,
  flag: null,
  ...over,
});

afterEach(() => vi.useRealTimers());

describe('which quantity cells take typing', () => {
  const lump = item({ basis: 'lumpsum' });
  it.each([
    ['sub', item(), 'draft', true],
    ['subThis', item(), 'draft', true],
    ['subPct', item(), 'draft', false],
    ['subPct', lump, 'draft', true],
    ['sub', item(), 'submitted', false],
    ['appr', item(), 'submitted', true],
    ['apprPct', lump, 'submitted', true],
    ['apprPct', item(), 'submitted', false],
    ['appr', item(), 'certified', false],
    ['sub', item({ isSummary: true }), 'draft', false],
    ['subValue', item(), 'draft', false],
    ['subValue', item({ isSum: true }), 'draft', true],
    ['subValue', item({ isSum: true }), 'submitted', false],
    ['apprValue', item({ isSum: true }), 'submitted', true],
    ['apprValue', item(), 'submitted', false],
  ] as const)('%s of %j in a %s', (column, it_, status, expected) => {
    expect(canEditQuantity(column, it_, summary({ status }), true)).toBe(expected);
    expect(canEditQuantity(column, it_, summary({ status }), false)).toBe(false);
  });
});

describe('the quantity edit of a typed cell', () => {
  it.each([
    ['sub', { which: 'sub', qty: '42', thisPeriod: null, pct: null }],
    ['subThis', { which: 'sub', qty: null, thisPeriod: '42', pct: null }],
    ['subPct', { which: 'sub', qty: null, thisPeriod: null, pct: '42' }],
    ['appr', { which: 'appr', qty: '42', thisPeriod: null, pct: null }],
    ['apprPct', { which: 'appr', qty: null, thisPeriod: null, pct: '42' }],
    ['subValue', { which: 'sub', qty: null, thisPeriod: null, pct: null, value: '42' }],
    ['apprValue', { which: 'appr', qty: null, thisPeriod: null, pct: null, value: '42' }],
  ] as const)('%s sets exactly one field', (column, expected) => {
    expect(quantityEdit(column, 5, '42')).toEqual({ itemId: 5, ...expected });
  });

  it('queues one edit per item and side, the later replacing the earlier', () => {
    vi.useFakeTimers();
    const sent: QtyEdit[][] = [];
    const queue = new EditQueue<QtyEdit>((e) => sent.push(e), undefined, undefined, sameSlot);
    queue.push(quantityEdit('sub', 5, '10'));
    queue.push(quantityEdit('appr', 5, '9'));
    vi.advanceTimersByTime(300);
    queue.push(quantityEdit('subPct', 5, '30'));
    vi.advanceTimersByTime(399);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([[quantityEdit('appr', 5, '9'), quantityEdit('subPct', 5, '30')]]);
  });
});

describe('the item filter', () => {
  const items = [
    item({ itemId: 1, ref: '1', description: 'Substructure', unit: '', isSummary: true }),
    item({ itemId: 2, parentId: 1, ref: '1.1', description: 'Concrete grade C30 in foundations' }),
    item({ itemId: 3, parentId: 1, ref: '1.2', description: 'Rebar', unit: 't' }),
    item({ itemId: 4, ref: '2', description: 'Finishes', unit: '', isSummary: true }),
    item({ itemId: 5, parentId: 4, ref: '2.1', description: 'Paint to walls', unit: 'm2' }),
    item({ itemId: 6, ref: '3', description: 'Dayworks', unit: 'sum' }),
    item({ itemId: 7, ref: '4', description: 'Steel  bars\tgrade 60', unit: 't' }),
  ];
  it.each([
    ['', [1, 2, 3, 4, 5, 6, 7]],
    ['   ', [1, 2, 3, 4, 5, 6, 7]],
    ['rebar', [1, 3]],
    [' FOUNDATIONS ', [1, 2]],
    ['2.1', [4, 5]],
    ['m2', [4, 5]],
    ['finishes', [4]],
    ['1.', [1, 2, 3]],
    ['day', [6]],
    ['timber', []],
    // A run of blanks, in the description or typed, reads as one.
    ['steel bars grade', [7]],
    ['bars   grade 60', [7]],
  ])('leaves for %j the items %j', (typed, ids) => {
    expect(filteredItems(items, typed).map((i) => i.itemId)).toEqual(ids);
  });
});

describe('the toolbar of the selected application', () => {
  it.each([
    [{ status: 'draft' }, false, true, ['submit', 'timeRelated', 'updates', 'delete']],
    [{ status: 'draft' }, false, false, ['submit', 'timeRelated', 'updates']],
    [{ status: 'submitted' }, false, true, ['certify', 'reopen']],
    [{ status: 'certified' }, false, true, []],
    [{ status: 'certified' }, true, true, ['reopen']],
    [{ status: 'paid', histOnly: true }, true, true, ['reopen', 'delete']],
    [{ status: 'certified', histOnly: true }, false, false, []],
  ] as const)('%j (admin %s, last %s)', (over, admin, last, expected) => {
    expect(periodActions(summary(over), true, admin, last)).toEqual(expected);
    expect(periodActions(summary(over), false, admin, last)).toEqual([]);
  });

  it('offers a start only when writable and the last application is not a draft', () => {
    expect(canStart([], true)).toBe(true);
    expect(canStart([summary({ status: 'certified' })], true)).toBe(true);
    expect(canStart([summary()], true)).toBe(false);
    expect(canStart([], false)).toBe(false);
  });

  it('keeps the selection while it exists, else selects the last application', () => {
    const periods = [summary({ id: 1 }), summary({ id: 2 })];
    expect(keptSelection(periods, 1)).toBe(1);
    expect(keptSelection(periods, 9)).toBe(2);
    expect(keptSelection(periods, null)).toBe(2);
    expect(keptSelection([], 1)).toBe(null);
  });
});

describe('calendar totals and file names', () => {
  it('sums in exact cents whatever the number of rows', () => {
    const rows = Array.from({ length: 1000 }, (_, k) => summary({ id: k, applied: '0.10', certified: k % 2 ? '0.20' : null, paid: '0.01', outstanding: '0.07' }));
    expect(calendarTotals(rows)).toEqual({ applied: '100.00', certified: '100.00', paid: '10.00', outstanding: '70.00' });
  });

  it.each([
    ['/w/P1 IPC 1', '/w/P1 IPC 1.xlsx'],
    ['/w/P1 IPC 1.xlsx', '/w/P1 IPC 1.xlsx'],
    ['/w/book.XLSX', '/w/book.XLSX'],
    ['/w/book.xls', '/w/book.xls.xlsx'],
  ])('a saved name %j becomes %j', (chosen, path) => {
    expect(withXlsx(chosen)).toBe(path);
  });
});
