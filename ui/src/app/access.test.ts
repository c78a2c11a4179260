// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Session } from '../api/types';
import { accessFor, canWriteFor } from './access';
import { readPrefs } from './prefs';

const session = (edition: 'full' | 'viewer'): Session => ({
  userId: 3,
  username: 'v',
  name: 'V',
  edition,
  isAdmin: false,
  roles: ['commercial'],
  mustChangePassword: false,
  modules: { boq: 'write', reports: 'read' },
});

describe('access', () => {
  it.each([
    ['no session', null, 'boq', 'none', false],
    ['absent key', session('full'), 'users', 'none', false],
    ['read', session('full'), 'reports', 'read', false],
    ['write, full edition', session('full'), 'boq', 'write', true],
    ['write lowered for a viewer', session('viewer'), 'boq', 'read', false],
    ['read stays read for a viewer', session('viewer'), 'reports', 'read', false],
  ] as const)('%s', (_name, s, key, level, writable) => {
    expect(accessFor(s, key)).toBe(level);
    expect(canWriteFor(s, key)).toBe(writable);
  });
});

describe('interface preferences', () => {
  it.each([
    ['nothing stored', undefined, { iconsOnly: false, detailsPane: true, commandLine: true, detailsFolded: true }],
    ['laid over the defaults', '{"iconsOnly":true}', { iconsOnly: true, detailsPane: true, commandLine: true, detailsFolded: true }],
    ['all three', '{"iconsOnly":true,"detailsPane":false,"commandLine":false}', { iconsOnly: true, detailsPane: false, commandLine: false, detailsFolded: true }],
    ['the pane unfolded', '{"detailsFolded":false}', { iconsOnly: false, detailsPane: true, commandLine: true, detailsFolded: false }],
    ['unreadable JSON', '{"iconsOnly":', { iconsOnly: false, detailsPane: true, commandLine: true, detailsFolded: true }],
    ['foreign values', '{"detailsPane":"no","x":1}', { iconsOnly: false, detailsPane: true, commandLine: true, detailsFolded: true }],
    ['not an object', '[true]', { iconsOnly: false, detailsPane: true, commandLine: true, detailsFolded: true }],
  ])('%s', (_name, stored, expected) => {
    expect(readPrefs(stored)).toEqual(expected);
  });
});
