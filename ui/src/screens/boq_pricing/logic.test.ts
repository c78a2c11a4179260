// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ItemRow } from '../../api/boq';
import { acceptPairs, minConfidenceArg, pricedItemIds } from './logic';

describe('BOQ pricing arguments', () => {
  it('sends 1 for a blank, zero or non-number minimum', () => {
    const cases: [string, number][] = [['30', 30], [' 45 ', 45], ['', 1], ['0', 1], ['abc', 1], ['12.7', 12], ['-5', -5], ['1e12', 2147483647]];
    for (const [text, sent] of cases) expect(minConfidenceArg(text), text).toBe(sent);
  });

  it('sends the chosen rates by item id, as typed, without empty ones', () => {
    const chosen = new Map([[9, '1,250.50'], [3, '12'], [5, ''], [4, ' 7 ']]);
    expect(acceptPairs(chosen)).toEqual([[3, '12'], [4, ' 7 '], [9, '1,250.50']]);
  });

  it('saves the priced items that are not summaries, in BOQ order', () => {
    const item = (id: number, rate: string, isSummary = false) => ({ id, rate, isSummary }) as ItemRow;
    expect(pricedItemIds([item(4, '12.5'), item(2, '0'), item(3, '7', true), item(1, '-2')])).toEqual([4, 1]);
  });
});
