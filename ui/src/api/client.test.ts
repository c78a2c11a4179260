import { describe, expect, it, vi } from 'vitest';
import { setTransport } from './bridge';
import { CommandFailure, errorText, listenEvent, plain, unwrapResult, wrapped } from './client';
import { api, commandNames } from './generated/api';
import table from './generated/commands.json';
import type { Transport } from './transport';

function transportRejecting(value: unknown): Transport {
  return {
    invoke: vi.fn(async () => Promise.reject(value)),
    listen: vi.fn(() => () => {}),
    dialog: vi.fn(async () => null),
    openUrl: vi.fn(async () => {}),
    updater: vi.fn(async () => null),
    restart: vi.fn(async () => {}),
  };
}

const denied = { kind: 'forbidden', message: 'You do not have permission to do this.' } as const;

describe('command client', () => {
  it('wraps a command error as a value and re-throws everything else', async () => {
    setTransport(transportRejecting(denied));
    await expect(wrapped('list_users', {})).resolves.toEqual({ status: 'error', error: denied });
    await expect(plain('logout', {})).rejects.toEqual(denied);

    for (const other of ['Command nope not found', new TypeError('x is not a function')]) {
      setTransport(transportRejecting(other));
      await expect(wrapped('list_users', {})).rejects.toBe(other);
    }
  });

  it('unwraps ok data and throws a CommandFailure carrying the whole error', () => {
    expect(unwrapResult({ status: 'ok', data: 7 })).toBe(7);
    const conflict = { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 8 } as const;
    try {
      unwrapResult({ status: 'error', error: conflict });
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(CommandFailure);
      expect((e as CommandFailure).kind).toBe('conflict');
      expect((e as CommandFailure).detail).toEqual(conflict);
      expect(errorText(e)).toBe('Someone saved a newer copy of this project.');
    }
  });

  it.each([
    [new CommandFailure(denied), 'You do not have permission to do this.'],
    [new Error('boom'), 'boom'],
    [denied, 'You do not have permission to do this.'],
    ['Command nope not found', 'Command nope not found'],
    [42, '42'],
  ])('errorText(%o) = %s', (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it('listenEvent resolves to an unsubscribe', async () => {
    const off = vi.fn();
    const t = transportRejecting(null);
    t.listen = vi.fn(() => off);
    setTransport(t);
    const handler = vi.fn();
    const unsubscribe = await listenEvent('job://progress', handler);
    expect(t.listen).toHaveBeenCalledWith('job://progress', handler);
    unsubscribe();
    expect(off).toHaveBeenCalledOnce();
  });

  it('has one method per command of the core table, by camelCase name, sending camelCase keys', async () => {
    expect([...commandNames]).toEqual(table.commands.map((c) => c.name));
    for (const c of table.commands) {
      const method = c.name.replace(/_([a-z0-9])/g, (_: string, ch: string) => ch.toUpperCase());
      expect(typeof (api as Record<string, unknown>)[method], c.name).toBe('function');
    }
    const t = transportRejecting(null);
    t.invoke = vi.fn(async () => ({ open: null }));
    setTransport(t);
    await api.createWorkspace('/w/a.kvxdb', 'My company', 'SA', 'SAR', { tag: 1 });
    expect(t.invoke).toHaveBeenCalledWith('create_workspace', { path: '/w/a.kvxdb', name: 'My company', country: 'SA', currency: 'SAR' }, { tag: 1 });
    await expect(api.appInfo()).resolves.toEqual({ open: null });
    await expect(api.workspaceStatus()).resolves.toEqual({ status: 'ok', data: { open: null } });
  });
});
