import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain Node script without types
import { generateApi } from '../../scripts/gen-api.mjs';

const table = [
  { name: 'app_info', params: [], doc: 'Versions.' },
  { name: 'set_role_access', params: [{ key: 'roleId', type: 'number', optional: false }, { key: 'access', type: 'string', optional: false }], doc: '' },
  { name: 'find_rows', params: [{ key: 'default', type: 'string', optional: true }, { key: 'limit', type: 'number', optional: false }, { key: 'filter', type: 'object', optional: true }], doc: 'Has */ in it.' },
];

describe('client generator', () => {
  const source: string = generateApi(table);

  it.each([
    ['a plain command keeps the shell promise', "appInfo: (options?: CallOptions) =>\n    plain<ResultOf<'app_info'>>('app_info', {}, options)"],
    ['other commands are wrapped, positional parameters become keys', "wrapped<ResultOf<'set_role_access'>>('set_role_access', { roleId, access }, options)"],
    ['a reserved word is renamed locally but sent by its key', "{ default: default_, limit, filter }"],
    ['an optional parameter before a required one stays positional', "default_: ArgOf<'find_rows', 'default', string> | null | undefined"],
    ['a trailing optional parameter may be left out', "filter?: ArgOf<'find_rows', 'filter', Record<string, unknown>> | null"],
    ['documentation cannot end the comment', '/** Has *\\/ in it. */'],
  ])('%s', (_name, fragment) => {
    expect(source).toContain(fragment);
  });

  it('refuses a table with a name twice or a malformed name', () => {
    expect(() => generateApi([table[0], table[0]])).toThrow('command app_info is listed twice');
    expect(() => generateApi([{ name: 'Bad-Name', params: [] }])).toThrow('bad command name');
  });
});
