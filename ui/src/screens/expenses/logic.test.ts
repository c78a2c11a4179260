// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ExpenseRow } from '../../api/site';
import { actualTotals, rowsOfItem } from './logic';

const row = (actual: string, costCategory: string, status: ExpenseRow['status'] = 'approved', itemId: number | null = null): ExpenseRow => ({
  id: 1, itemId, costCategory, description: '', vendor: '', docRef: '', date: '2024-01-01', budget: null, actual, remaining: null, status,
});
const categories = [
  { key: 'labour', name: 'Labour' },
  { key: 'material', name: 'Material' },
  { key: 'material', name: 'Materials (site)' },
];

describe('the actual cost totals', () => {
  it('adds the approved and paid rows (not drafts, not rejected ones) in exact cents, per category name or key', () => {
    const totals = actualTotals(
      [row('0.10', 'material'), row('0.20', 'material', 'draft'), row('1000000000000.01', 'labour', 'paid'), row('5.00', 'labour', 'rejected'), row('-0.30', 'hire')],
      categories,
    );
    expect(totals.byCategory).toEqual([
      ['Material', '0.10'],
      ['Labour', '1000000000000.01'],
      ['hire', '-0.30'],
    ]);
    expect(totals.total).toBe('999999999999.81');
  });

  it('is 0.00 with only rejected and draft rows, and counts only the chosen item', () => {
    expect(actualTotals([row('5.00', 'labour', 'rejected'), row('7.00', 'labour', 'draft')], categories)).toEqual({ byCategory: [], total: '0.00' });
    const rows = [row('1.00', 'labour', 'approved', 4), row('2.00', 'labour', 'approved', 5)];
    expect(actualTotals(rowsOfItem(rows, 5), categories).total).toBe('2.00');
    expect(rowsOfItem(rows, null)).toHaveLength(2);
  });
});
