// Every window of the module catalogue the core sends has a screen: a key left
// out of the registry would show the "arrives in a later update" text instead.
import { describe, expect, it } from 'vitest';
import source from '../../../src/auth/module_catalogue.cpp?raw';
import { screens } from '../screens/registry';

// The catalogue's rows as the core declares them: {"key", "title", stage, "ALIAS", available, needsProject},
// a later window's with the access it carries after them; every line of the table that opens a row.
const table = /kModules\[\] = \{\n([\s\S]*?)\n\};/.exec(source)?.[1] ?? '';
const keys = [...table.matchAll(/^\s*\{"([a-z_]+)", "[^"]*", \d, "[A-Z]+", (?:true|false), [PN](?:, "[^"]*")?\},$/gm)].map(
  (m) => m[1],
);
const declared = table.split('\n').filter((line) => /^\s*\{/.test(line)).length;

describe('window screens', () => {
  it('reads every row of the module catalogue', () => {
    expect(declared).toBeGreaterThan(0);
    expect(keys.length).toBe(declared);
  });

  it('gives every window of the catalogue a screen', () => {
    expect(keys.filter((k) => !screens[k])).toEqual([]);
  });

  it('registers screens only under window keys of the catalogue', () => {
    expect(Object.keys(screens).filter((k) => !keys.includes(k))).toEqual([]);
  });
});
