import { describe, expect, it } from 'vitest';
import { canAsk, maxTokensArg, particularRows, tickedParticulars } from './logic';

describe('the Ask button', () => {
  it.each([
    { running: false, question: 'Why?', hasProject: true, hasDocument: false, enabled: true },
    { running: false, question: 'Why?', hasProject: false, hasDocument: true, enabled: true },
    { running: true, question: 'Why?', hasProject: true, hasDocument: true, enabled: false },
    { running: false, question: ' \n ', hasProject: true, hasDocument: true, enabled: false },
    { running: false, question: 'Why?', hasProject: false, hasDocument: false, enabled: false },
  ])('running $running, question "$question", project $hasProject, document $hasDocument: $enabled', ({ enabled, ...state }) => {
    expect(canAsk(state)).toBe(enabled);
  });
});

describe('the settings and particulars sent', () => {
  it.each([
    ['2000', 2000],
    [' 500 ', 500],
    ['lots', 0],
    ['', 0],
    ['1e12', 2147483647],
  ])('maximum tokens "%s" is sent as %d', (text, sent) => {
    expect(maxTokensArg(text)).toBe(sent);
  });

  it('leaves the contract sum unticked and sends the edited values of the ticked rows', () => {
    const rows = particularRows([
      { key: 'vat_pct', label: 'VAT', value: '15', page: 2 },
      { key: 'contract_sum', label: '', value: '1000', page: null },
    ]);
    expect(rows.map((r) => r.ticked)).toEqual([true, false]);
    rows[0].value = '12.5';
    expect(tickedParticulars(rows)).toEqual([{ key: 'vat_pct', label: 'VAT', value: '12.5', page: 2 }]);
  });
});
