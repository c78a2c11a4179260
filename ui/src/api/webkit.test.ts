// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createWebKitTransport } from './webkit';

function setup() {
  const posted: { id: number; kind: string; cmd: string; args: unknown }[] = [];
  const handler = { postMessage: vi.fn((m: string) => void posted.push(JSON.parse(m))) };
  return { posted, t: createWebKitTransport(handler) };
}

describe('webkit transport', () => {
  it('matches answers to calls by id, in any order', async () => {
    const { posted, t } = setup();
    const first = t.invoke('app_info', {});
    const second = t.invoke('login', { username: 'a', password: 'b' });
    const third = t.invoke('nope', {});
    expect(posted).toEqual([
      { id: 1, kind: 'invoke', cmd: 'app_info', args: {} },
      { id: 2, kind: 'invoke', cmd: 'login', args: { username: 'a', password: 'b' } },
      { id: 3, kind: 'invoke', cmd: 'nope', args: {} },
    ]);

    const denied = { kind: 'invalid', message: 'Wrong user name or password.' };
    t.hooks.resolve(2, false, denied);
    t.hooks.resolve(99, true, 'stray');
    t.hooks.resolve(3, false, 'Command nope not found');
    t.hooks.resolve(1, true, { version: '0.5.0' });
    t.hooks.resolve(1, true, 'answered twice');

    await expect(first).resolves.toEqual({ version: '0.5.0' });
    await expect(second).rejects.toEqual(denied);
    await expect(third).rejects.toBe('Command nope not found');
  });

  it('posts dialogs, addresses, the updater and the restart with their own kinds', async () => {
    const { posted, t } = setup();
    const options = { title: 'Save', defaultPath: '/x/Default.kvxdb' };
    const open = t.dialog('open', {});
    const save = t.dialog('save', options);
    const url = t.openUrl('https://example.org');
    void t.updater('check');
    void t.updater('install');
    void t.restart();
    expect(posted).toEqual([
      { id: 1, kind: 'dialog.open', cmd: '', args: {} },
      { id: 2, kind: 'dialog.save', cmd: '', args: options },
      { id: 3, kind: 'open_url', cmd: '', args: { url: 'https://example.org' } },
      { id: 4, kind: 'updater.check', cmd: '', args: {} },
      { id: 5, kind: 'updater.install', cmd: '', args: {} },
      { id: 6, kind: 'restart', cmd: '', args: {} },
    ]);
    t.hooks.resolve(1, true, null);
    t.hooks.resolve(2, true, '/x/b.kvxdb');
    t.hooks.resolve(3, true, null);
    await expect(open).resolves.toBeNull();
    await expect(save).resolves.toBe('/x/b.kvxdb');
    await expect(url).resolves.toBeUndefined();
  });

  it('delivers emitted events to the handlers of that name until they unsubscribe', () => {
    const { t } = setup();
    const progress = vi.fn();
    const opened = vi.fn();
    const off = t.listen('job://progress', progress);
    t.listen('file://opened', opened);

    t.hooks.emit('job://progress', { status: 'running', progress: 10 });
    off();
    off();
    t.hooks.emit('job://progress', { status: 'done', progress: 100 });
    t.hooks.emit('other', 1);

    expect(progress).toHaveBeenCalledOnce();
    expect(progress).toHaveBeenCalledWith({ status: 'running', progress: 10 });
    expect(opened).not.toHaveBeenCalled();
  });
});
