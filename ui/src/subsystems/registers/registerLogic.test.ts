// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { claimLabel, daysOf, filterRows, letterFileName, registerFileName, registerMoney, tabLabel, timeBarLabel } from './registerLogic';

describe('register display', () => {
  it.each([
    ['1234567.899', '1,234,567.89'],
    ['-0.004', '-0.00'],
    ['-0.000', '0.00'],
    ['.5', '.5'],
    ['12', '12.00'],
    ['1000.5', '1,000.50'],
    ['abc', 'abc'],
    ['-1250.5', '-1,250.50'],
  ])('money %s shows %s', (text, shown) => expect(registerMoney(text)).toBe(shown));

  it.each([
    ['Price adjustment (cl. 13.8)', 0, 'Price adjustment'],
    ['Dayworks', 1, 'Dayworks (1)'],
    ['Commitments (POs & subcontract orders)', 3, 'Commitments (3)'],
    ['Claims & EOT', 0, 'Claims & EOT'],
  ])('tab of %s with %i rows', (name, rows, label) => expect(tabLabel(name, rows)).toBe(label));

  it('names files from the project code', () => {
    expect(registerFileName('P-100', 'Claims & EOT')).toBe('P-100 Claims & EOT.xlsx');
    expect(registerFileName('P-100', 'Bonds, guarantees & insurances')).toBe('P-100 Bonds, guarantees & insurances.xlsx');
    expect(letterFileName('P-100', 'N-001')).toBe('P-100 N-001.docx');
  });

  it.each([
    [{ state: 'inTime' } as const, 'in time'],
    [{ state: 'open', days: 4 } as const, '4 day(s) left'],
    [{ state: 'late', days: 4 } as const, 'late by 4 day(s)'],
    [{ state: 'barred', days: 12 } as const, 'time-barred 12 day(s) ago'],
  ])('time bar %j reads %s', (bar, text) => expect(timeBarLabel(bar)?.text).toBe(text));

  it('shows nothing for no time bar, reads days leniently and filters on the whole row', () => {
    expect(timeBarLabel({ state: 'noEvent' })).toBeNull();
    expect(timeBarLabel(null)).toBeNull();
    expect(daysOf('abc')).toBe(0);
    expect(daysOf('21')).toBe(21);
    const rows = [{ id: 1, ref: 'A', status: '', values: { event: 'Late access' }, flag: null, flagLevel: null }];
    expect(filterRows(rows, 'ref')).toHaveLength(1);
    expect(filterRows(rows, 'ACCESS')).toHaveLength(1);
    expect(filterRows(rows, 'zzz')).toHaveLength(0);
    expect(claimLabel({ ...rows[0], values: { event: 'x'.repeat(80) } })).toHaveLength(60);
  });
});
