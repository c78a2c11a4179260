// Every window of the module catalogue the core sends has a screen: a key left
// out of the registry would show the "arrives in a later update" text instead.
import { describe, expect, it } from 'vitest';
import source from '../../../src/auth/module_catalogue.cpp?raw';
import { screens } from '../screens/registry';

// The catalogue's rows as the core declares them: {"key", "title", stage, "ALIAS", available, needsProject}.
const keys = [...source.matchAll(/\{"([a-z_]+)", "[^"]*", \d, "[A-Z]+", (?:true|false), [PN]\}/g)].map((m) => m[1]);
const declared = Number(/std::array<ModuleDef, (\d+)> kModules/.exec(source)?.[1]);

describe('window screens', () => {
  it('reads every row of the module catalogue', () => {
    expect(keys.length).toBe(declared);
  });

  it('gives every window of the catalogue a screen', () => {
    expect(keys.filter((k) => !screens[k])).toEqual([]);
  });

  it('registers screens only under window keys of the catalogue', () => {
    expect(Object.keys(screens).filter((k) => !keys.includes(k))).toEqual([]);
  });
});
