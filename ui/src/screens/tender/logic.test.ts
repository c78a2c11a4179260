// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TenderBill } from '../../api/pricing';
import { forget, markupArgs, rowTexts, typed } from './logic';

const bill = (billId: number, riskPct: string | null): TenderBill => ({
  billId,
  label: `${billId} Bill`,
  direct: '0.00',
  overheadsPct: null,
  riskPct,
  profitPct: null,
  overheads: '0.00',
  risk: '0.00',
  profit: '0.00',
  total: '0.00',
  marginPct: '0',
  factor: '0',
});

describe('the pending per-bill percentages', () => {
  it('starts a row from its own percentages and keeps each row apart', () => {
    const one = bill(1, '4');
    const two = bill(2, null);
    let pending = typed(new Map(), one, 'overheadsPct', '10');
    pending = typed(pending, one, 'profitPct', '8');
    pending = typed(pending, two, 'riskPct', '5');
    expect(rowTexts(pending, one)).toEqual({ overheadsPct: '10', riskPct: '4', profitPct: '8' });
    expect(rowTexts(pending, two)).toEqual({ overheadsPct: '', riskPct: '5', profitPct: '' });
    // The first row saved: the second keeps what was typed.
    pending = forget(pending, 1);
    expect(rowTexts(pending, bill(1, '4'))).toEqual({ overheadsPct: '', riskPct: '4', profitPct: '' });
    expect(rowTexts(pending, two).riskPct).toBe('5');
  });

  it.each([
    [{ overheadsPct: '10', riskPct: '', profitPct: ' 8 ' }, ['10', null, ' 8 ']],
    [{ overheadsPct: '', riskPct: '', profitPct: '' }, [null, null, null]],
  ])('sends %j as %j', (texts, args) => {
    expect(markupArgs(texts)).toEqual(args);
  });
});
