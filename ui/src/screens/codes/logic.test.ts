import { describe, expect, it } from 'vitest';
import type { BaselineDiff } from '../../api/boq';
import { comparisonCells, comparisonHeading, localTime, splitOptions } from './logic';

const diff = (d: Partial<BaselineDiff>): BaselineDiff => ({
  billNo: '1',
  ref: 'A1',
  description: 'Concrete',
  change: 'changed',
  baselineQty: '10',
  currentQty: '12',
  baselineRate: '5',
  currentRate: '5',
  baselineAmount: '50.00',
  currentAmount: '60.00',
  difference: '10.00',
  ...d,
});

describe('the codes window texts', () => {
  it('splits list options at every comma, leaving the trimming to the core', () => {
    expect(splitOptions(' a, b,,b ')).toEqual([' a', ' b', '', 'b ']);
  });

  it.each([
    ['a requantified item', diff({}), { qty: '10 → 12', rate: '5 → 5', difference: '10.00' }],
    ['an added item', diff({ change: 'added', baselineQty: null, baselineRate: null, currentQty: '1500', currentRate: '2.5', difference: '3750.00' }), { qty: '— → 1,500', rate: '— → 2.5', difference: '3,750.00' }],
    ['a removed item', diff({ change: 'removed', currentQty: null, currentRate: null, difference: '-50.00' }), { qty: '10 → —', rate: '5 → —', difference: '-50.00' }],
  ])('shows %s as baseline → now', (_, row, cells) => {
    expect(comparisonCells(row)).toEqual(cells);
  });

  it.each([
    [0, 'Current BOQ compared with “Contract” — 0 differences'],
    [1, 'Current BOQ compared with “Contract” — 1 difference'],
    [2, 'Current BOQ compared with “Contract” — 2 differences'],
  ])('heads a comparison of %i rows', (rows, heading) => {
    expect(comparisonHeading('Contract', rows)).toBe(heading);
  });

  it('shows a creation time in local time', () => {
    const at = new Date(2026, 2, 5, 9, 7);
    expect(localTime(at.toISOString())).toBe('2026-03-05 09:07');
    expect(localTime('not a time')).toBe('not a time');
  });
});
