import { describe, expect, it } from 'vitest';
import type { Layout } from '../../api/boq';
import { DEFAULT_SETTINGS, layoutRecord, readRuleFilterText, readSettings, ruleFilterJson, settingsFromLayout, settingsJson, type BoqSettings } from './settings';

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

describe('saved layouts', () => {
  const arranged: BoqSettings = {
    visible: ['ref', 'description', 'code:3', 'udf:7', 'amount'],
    widths: { description: 300, 'code:3': 90 },
    decimals: 0,
    group1: 'code:3',
    group2: 'unit',
    sort: { field: 'amount', dir: 'desc' },
    predefined: 'status-vo',
    filter: { match: 'any', rules: [{ field: 'udf:7', op: '>', value: '5' }] },
  };
  const blank: Pick<Layout, 'columns' | 'group1' | 'group2' | 'sort' | 'filters'> = { columns: '{}', group1: null, group2: null, sort: '[]', filters: '{}' };

  it('writes the record the layout commands take and opens it again unchanged', () => {
    const record = layoutRecord(arranged, { id: null, name: 'By zone', shared: true });
    expect(record).toEqual({
      id: null,
      name: 'By zone',
      window: 'boq',
      shared: true,
      columns: '{"visible":["ref","description","code:3","udf:7","amount"],"widths":{"description":300,"code:3":90},"decimals":0}',
      group1: 'code:3',
      group2: 'unit',
      sort: '[{"field":"amount","dir":"desc"}]',
      filters: '{"predefined":"status-vo","filter":{"match":"any","rules":[{"field":"udf:7","op":">","value":"5"}]}}',
    });
    expect(settingsFromLayout(record)).toEqual(arranged);
    const plain = layoutRecord({ ...DEFAULT_SETTINGS, group1: '' }, { id: 4, name: 'Plain', shared: false });
    expect([plain.group1, plain.group2, plain.sort, plain.filters]).toEqual([null, null, '[]', '{"predefined":null,"filter":null}']);
  });

  it.each<[string, Partial<typeof blank>, Partial<BoqSettings>]>([
    ['an empty columns object', {}, {}],
    ['an empty sort list', { sort: '[]' }, { sort: null }],
    ['columns without decimals', { columns: '{"visible":["ref","unit"]}' }, { visible: ['ref', 'unit'], decimals: 2 }],
    ['a second level without a first', { group2: 'unit' }, {}],
    ['a sort that is not a list', { sort: '5' }, {}],
    ['filters without a rule filter', { filters: '{"predefined":"dq-no-unit"}' }, { predefined: 'dq-no-unit' }],
  ])('opens with the defaults for what is missing: %s', (_, layout, expected) => {
    const defaults = { ...DEFAULT_SETTINGS, group1: '' };
    expect(settingsFromLayout({ ...blank, ...layout })).toEqual({ ...defaults, ...expected });
  });

  it.each([
    ['columns that are not JSON', { columns: '{visible' }],
    ['a sort that is not JSON', { sort: '' }],
    ['null columns', { columns: 'null' }],
    ['null filters', { filters: 'null' }],
  ])('cannot read a layout with %s', (_, layout) => {
    expect(settingsFromLayout({ ...blank, ...layout })).toBeNull();
  });

  it('keeps a saved filter as the JSON text it reads back', () => {
    const filter = { match: 'all' as const, rules: [{ field: 'code:3', op: '=' as const, value: '42' }] };
    expect(ruleFilterJson(filter)).toBe('{"match":"all","rules":[{"field":"code:3","op":"=","value":"42"}]}');
    expect(readRuleFilterText(ruleFilterJson(filter))).toEqual(filter);
    expect(readRuleFilterText('{"rules":5}')).toBeNull();
  });
});
