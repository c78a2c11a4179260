import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain Node script without types
import { generateApi, generateTypes } from '../../scripts/gen-api.mjs';

const command = (name: string, args: [string, string][], result: string, documentation = '') => ({
  name,
  arguments: args.map(([n, notation]) => ({ name: n, notation })),
  result,
  async: false,
  documentation,
});

const catalogue = {
  commands: [
    command('app_info', [], 'AppInfo (no error half)', 'Versions.'),
    command('logout', [], 'none'),
    command('set_role_access', [['role_id', 'i32'], ['access', 'Access']], 'unit'),
    command('find_rows', [['default', 'string?'], ['limit', 'i32'], ['filter', 'map<string, list<i32>>?']], 'list<Row>?', 'Has */ in it.\nSecond line.'),
    command('set_price_weights', [['weights', 'list<string> of fixed length 4']], '(i32, bool)'),
  ],
  types: [
    { name: 'AppInfo', kind: 'record', fields: [{ name: 'version', notation: 'string', optional: false }], variants: [] },
    { name: 'Access', kind: 'enum', fields: [], variants: ['none', 'read', 'write'] },
    { name: 'Row', kind: 'record', documentation: ' One row.', fields: [{ name: 'note', notation: 'string?', optional: true, documentation: ' Free text.' }, { name: 'access', notation: 'Access', optional: false }], variants: [] },
    {
      name: 'Block',
      kind: 'union',
      tag: 'type',
      fields: [],
      variants: ['text', 'rows'],
      cases: [
        { name: 'text', fields: [{ name: 'text', notation: 'string', optional: false }] },
        { name: 'rows', fields: [], membersOf: 'Row', documentation: ' A row in place.' },
      ],
    },
    { name: 'Unused', kind: 'record', fields: [], variants: [] },
  ],
  constants: { JOB_PROGRESS_EVENT: 'job://progress' },
};

describe('client generator', () => {
  const source: string = generateApi(catalogue);
  const types: string = generateTypes(catalogue);

  it.each([
    ['a plain result keeps the shell promise', "appInfo: (options?: CallOptions) =>\n    plain<AppInfo>('app_info', {}, options)"],
    ['no result at all is a plain null', "logout: (options?: CallOptions) =>\n    plain<null>('logout', {}, options)"],
    ['a result with an error half is wrapped, positional parameters become camelCase keys', "setRoleAccess: (roleId: number, access: Access, options?: CallOptions) =>\n    wrapped<null>('set_role_access', { roleId, access }, options)"],
    ['a reserved word is renamed locally but sent by its key', '{ default: default_, limit, filter }'],
    ['an optional argument before a required one stays positional', 'default_: string | null | undefined, limit: number'],
    ['a trailing optional argument may be left out', 'filter?: Record<string, number[]> | null'],
    ['optional lists and records keep their element type', "wrapped<Row[] | null>('find_rows'"],
    ['the fixed-length list is a tuple', 'weights: [string, string, string, string]'],
    ['a tuple result', "wrapped<[number, boolean]>('set_price_weights'"],
    ['documentation cannot end the comment', '   * Has *\\/ in it.\n   * Second line.'],
    ['only the types in use are imported', "import type { AppInfo, Access, Row } from './types';"],
    ['the constants follow the methods', "};\n\nexport const JOB_PROGRESS_EVENT = \"job://progress\";"],
  ])('%s', (_name, fragment) => {
    expect(source).toContain(fragment);
  });

  it('writes records, enumerations and tagged unions with their documentation', () => {
    expect(types).toContain('export type Access = "none" | "read" | "write";');
    expect(types).toContain('/** One row. */\nexport interface Row {\n  /** Free text. */\n  note?: string | null;\n  access: Access;\n}');
    expect(types).toContain('export type Block =\n  | { type: "text"; text: string }\n  /** A row in place. */\n  | ({ type: "rows" } & Row);');
  });

  it('refuses a catalogue with a name twice, a malformed name or notation', () => {
    const only = (...commands: unknown[]) => ({ ...catalogue, commands });
    expect(() => generateApi(only(catalogue.commands[0], catalogue.commands[0]))).toThrow('command app_info is listed twice');
    expect(() => generateApi(only(command('Bad-Name', [], 'unit')))).toThrow('bad command name');
    expect(() => generateApi(only(command('odd', [['n', 'int']], 'unit')))).toThrow('bad notation "int"');
    expect(() => generateApi([])).toThrow('no commands and types');
  });
});
