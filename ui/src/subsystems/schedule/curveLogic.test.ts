import { describe, expect, it } from 'vitest';
import type { CheckRow } from '../../api/curves';
import { chartScale, monthLabelStep, seriesPoints } from '../../components/lineChartLogic';
import { cashFlowHeader, checkCells, cpiIsLow, differenceIsMarked, indexText, scheduleChoice, spiIsLow } from './curveLogic';

const check = (key: string, threshold = '≤ 5 %', pass = true): CheckRow => ({ key, name: key, count: 3, base: 0, value: '1.5', threshold, pass });

describe('figures windows', () => {
  it('marks low indices but not 0, 0.9 or 0.95', () => {
    expect([spiIsLow('0.89'), spiIsLow('0.9'), spiIsLow('0'), spiIsLow('1.2')]).toEqual([true, false, false, false]);
    expect([cpiIsLow('0.9499'), cpiIsLow('0.95'), cpiIsLow('0')]).toEqual([true, false, false]);
    expect(indexText('')).toBe('–');
  });

  it('shows the check cells by kind of check', () => {
    expect(checkCells(check('logic'))).toEqual({ found: '3', of: '', value: '1.5 %', result: 'pass' });
    expect(checkCells(check('cpli', '≥ 0.95', false))).toEqual({ found: '', of: '', value: '1.5', result: 'fail' });
    expect(checkCells(check('bei')).value).toBe('1.5');
    expect(checkCells(check('resources', 'info', false)).result).toBe('info');
    expect([differenceIsMarked({ costDifference: '0.00' }), differenceIsMarked({ costDifference: '-5.00' }), differenceIsMarked({ costDifference: '5.00' })]).toEqual([
      false,
      false,
      true,
    ]);
  });

  it('writes the cash-flow header and the schedule choices', () => {
    expect(
      cashFlowHeader(
        { rows: [], contract: '1700.00', lagMonths: 4, retentionPct: '10', advancePct: '15', vatPct: '0', totalGross: '0.00', totalReceipts: '0.00' },
        (t) => `$${t}`,
      ),
    ).toBe('Contract $1700.00 · retention 10 % · advance 15 % · VAT 0 % · payment lag 4 month(s)');
    const row = { id: 1, sourceFile: 'a.xer', name: '', dataDate: '2025-06-30', start: null, finish: null, version: 2, isBaseline: true, activities: 0, cost: '0.00', importedAt: '' };
    expect(scheduleChoice(row)).toBe('v2 — a.xer (baseline) · data date 2025-06-30');
  });

  it('scales the chart from 0 to the largest value and labels every k-th month', () => {
    expect(chartScale([['0.5', null, '']]).max).toBe(1);
    expect(chartScale([['400', '1000.00'], [null, '200']]).ticks).toEqual([0, 250, 500, 750, 1000]);
    expect([monthLabelStep(1), monthLabelStep(12), monthLabelStep(13), monthLabelStep(40)]).toEqual([1, 1, 2, 4]);
    expect(seriesPoints(['1', null, '', '3'])).toEqual([
      [0, 1],
      [3, 3],
    ]);
  });
});
