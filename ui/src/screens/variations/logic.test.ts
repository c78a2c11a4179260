import { describe, expect, it } from 'vitest';
import type { VariationRow } from '../../api/change';
import { actionsFor, rateText, statusCounts } from './logic';

const row = (id: number, status: string): VariationRow => ({
  id,
  ref: `VO-${id}`,
  title: '',
  reason: '',
  date: '2025-01-01',
  status,
  integration: 'separate',
  billId: null,
  approvedDate: null,
  amount: '0.00',
  lines: 0,
  ageDays: null,
  integrated: false,
});

describe('the variations window', () => {
  it.each([
    [[], []],
    [['draft', 'pending', 'approved', 'draft'], ['Approved: 1', 'Pending: 1', 'Draft: 2']],
    [['rejected', 'approved', 'approved'], ['Approved: 2', 'Rejected: 1']],
    [['pending'], ['Pending: 1']],
  ] as [string[], string[]][])('counts %j by status as %j', (statuses, counts) => {
    expect(statusCounts(statuses.map((s, i) => row(i, s)))).toEqual(counts);
  });

  it.each([
    ['add', '1250.5', null, '1,250.50'],
    ['add', '15', '12.5', '15.00'],
    ['omit', '99', '12.5', '12.50'],
    ['omit', '7', null, ''],
    ['rate', '15', '12.5', '12.50 → 15.00'],
    ['rate', '15', null, '→ 15.00'],
  ] as const)('shows the rate of a %s line (rate %s, original %s) as %j', (mode, rate, originalRate, text) => {
    expect(rateText({ mode, rate, originalRate })).toBe(text);
  });

  it.each([
    ['draft', ['submit', 'delete']],
    ['pending', ['withdraw', 'approve', 'reject']],
    ['approved', ['reopen']],
    ['rejected', ['reopen']],
  ] as const)('offers a %s variation %j', (status, actions) => {
    expect(actionsFor(status)).toEqual(actions);
  });
});
