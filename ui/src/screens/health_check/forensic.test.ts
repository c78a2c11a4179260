// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isDecrease, proposedPair, rateText, totalLabel } from './forensic';

describe('forensic compare', () => {
  it.each([
    [[], null],
    [[{ id: 4, no: 1 }], { from: 4, to: 4 }],
    [[{ id: 9, no: 3 }, { id: 4, no: 1 }, { id: 7, no: 2 }], { from: 7, to: 9 }],
  ])('proposes the last two applications of %j', (periods, pair) => {
    expect(proposedPair(periods)).toEqual(pair);
  });

  it.each([
    ['1250.5', '1250.5', '1,250.50'],
    ['10', '12.50', '10.00 → 12.50'],
    ['10', '10.0', '10.00'],
  ])('shows rates %s and %s as %s', (rateA, rateB, text) => {
    expect(rateText({ rateA, rateB })).toBe(text);
  });

  it('marks decreases and counts the changed items', () => {
    expect([isDecrease('-0.01'), isDecrease('0.00'), isDecrease('12.00')]).toEqual([true, false, false]);
    expect(totalLabel({ rows: [] })).toBe('Total (0 item(s) changed)');
  });
});
