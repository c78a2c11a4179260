// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DistRow, DistView } from '../../api/curves';
import type { ItemRow } from '../../api/boq';
import { itemChoices, rowLabel, savePairs, showsTotal, targetOf } from './logic';

const bill: DistRow = { billId: 4, itemId: null, label: '1 Earthworks', amount: '100.00', pct: ['50', '', ''], total: '50', source: 'shape', ok: false };
const item: DistRow = { ...bill, billId: 4, itemId: 9, label: 'A1 Dig', source: null, pct: ['', '', ''] };
const view: DistView = { months: ['2025-01', '2025-02', '2025-03'], rows: [bill, item], planned: [], plannedCum: [], total: '0.00' };

describe('time distribution grid', () => {
  it('saves every month: the edit, else the current text, blanks as empty texts', () => {
    expect(savePairs(view, bill, new Map([['2025-02', '25']]))).toEqual([
      ['2025-01', '50'],
      ['2025-02', '25'],
      ['2025-03', ''],
    ]);
    expect(savePairs(view, item, undefined)).toEqual([
      ['2025-01', ''],
      ['2025-02', ''],
      ['2025-03', ''],
    ]);
  });

  it('targets the item of an item row, the bill of a bill row', () => {
    expect(targetOf(bill)).toEqual({ billId: 4, itemId: null });
    expect(targetOf(item)).toEqual({ billId: null, itemId: 9 });
  });

  it('labels rows and items and shows the total only with percentages', () => {
    expect(rowLabel(bill)).toBe('1 Earthworks (shape)');
    expect(rowLabel(item)).toBe('↳ A1 Dig');
    expect(showsTotal(bill)).toBe(true);
    expect(showsTotal(item)).toBe(false);
  });

  it('lists the items to choose as the item picker labels them, alike ones by the part that differs', () => {
    const head = 'Excavation in ordinary soil for foundations to a depth not exceeding 1.5 m';
    const boqItem = (id: number, ref: string, description: string, isSummary = false) => ({ id, billId: 1, ref, description, isSummary }) as ItemRow;
    const choices = itemChoices(
      [boqItem(1, 'A', 'Earthworks', true), boqItem(2, 'A1', 'x'.repeat(80)), boqItem(3, 'A2', `${head} and disposal on site`), boqItem(4, 'A2', `${head} and carting away`)],
      [],
    );
    expect(choices.map((c) => c.id)).toEqual([2, 3, 4]);
    expect(choices[0].label).toBe(`A1 — ${'x'.repeat(70)}`);
    expect(choices[1].label).not.toBe(choices[2].label);
    expect(choices[1].label).toContain('disposal on site');
    expect(choices[2].label).toContain('carting away');
  });
});
