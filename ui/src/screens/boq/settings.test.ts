import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, readSettings, settingsJson } from './settings';

describe('the stored BOQ layout', () => {
  it('lays a stored object over the defaults and reads back what it writes', () => {
    const stored = { decimals: 4, group1: '', sort: { field: 'amount', dir: 'desc' }, filter: { match: 'any', rules: [{ field: 'qty', op: '>', value: '5' }] } };
    const read = readSettings(JSON.stringify(stored));
    expect(read).toEqual({ ...DEFAULT_SETTINGS, ...stored });
    expect(readSettings(settingsJson(read))).toEqual(read);
  });

  it.each([
    ['no stored value', undefined],
    ['unreadable text', '{not json'],
    ['a list', '[1,2]'],
    ['values of the wrong kind', '{"visible":"ref","decimals":"2","widths":[3],"sort":5,"filter":{"rules":"x"}}'],
  ])('keeps the defaults for %s', (_, stored) => {
    expect(readSettings(stored)).toEqual(DEFAULT_SETTINGS);
  });

  it('keeps decimals within 0 to 6 and drops rules it cannot use', () => {
    expect(readSettings('{"decimals":9}').decimals).toBe(6);
    expect(readSettings('{"filter":{"match":"all","rules":[{"field":"qty","op":"~","value":"1"},{"field":"unit","op":"empty","value":""}]}}').filter).toEqual({
      match: 'all',
      rules: [{ field: 'unit', op: 'empty', value: '' }],
    });
  });
});
