import { describe, expect, it } from 'vitest';
import type { SubcontractRow } from '../../api/subcontracts';
import { changedQuantity, filterItems, listSums, localToday, splitText } from './logic';

const row = (value: string, certified: string, retentionHeld: string) => ({ value, certified, retentionHeld }) as SubcontractRow;

describe('subcontracts window', () => {
  it.each([
    [{ splitPct: '40', splitQty: null }, '40 %'],
    [{ splitPct: null, splitQty: '12.5' }, 'qty 12.5'],
    [{ splitPct: null, splitQty: null }, ''],
  ])('split of %o reads %s', (line, text) => expect(splitText(line)).toBe(text));

  it('sums the list in exact cents', () => {
    expect(listSums([row('1000.10', '0.10', '0.20'), row('2000.25', '0.20', '0.10')])).toEqual({
      value: '3000.35',
      certified: '0.30',
      retentionHeld: '0.30',
    });
    expect(listSums([])).toEqual({ value: '0.00', certified: '0.00', retentionHeld: '0.00' });
  });

  it.each([
    ['12', '12', null],
    ['12', '12.0', { lineId: 7, qtyCum: '12.0', thisQty: null }],
    ['0', '', { lineId: 7, qtyCum: '', thisQty: null }],
  ])('a "To date" of %s typed as %s sends %o', (received, typed, edit) => expect(changedQuantity(7, received, typed)).toEqual(edit));

  it('takes today from the local calendar', () => {
    expect(localToday(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });

  it('offers at most the limit of matching items', () => {
    const items = Array.from({ length: 700 }, (_, i) => ({ ref: `1.${i}`, description: i % 2 ? 'Concrete' : 'Steel' }));
    expect(filterItems(items, '').length).toBe(500);
    expect(filterItems(items, 'steel').length).toBe(350);
    expect(filterItems(items, ' 1.12 CON')).toEqual([]);
    expect(filterItems(items, '1.13 con')).toEqual([items[13]]);
  });
});
