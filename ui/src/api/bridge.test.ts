import { describe, expect, it, vi } from 'vitest';
import { invoke, openUrl, selectTransport, setTransport } from './bridge';
import type { Transport } from './transport';

function fakeTransport(): Transport {
  return {
    invoke: vi.fn(async () => 'result'),
    listen: vi.fn(() => () => {}),
    dialog: vi.fn(async () => null),
    openUrl: vi.fn(async () => {}),
    updater: vi.fn(async () => null),
    restart: vi.fn(async () => {}),
  };
}

describe('bridge', () => {
  it('uses the desktop window when its message handler is present and installs the callbacks', async () => {
    const postMessage = vi.fn();
    const win = { webkit: { messageHandlers: { korvata: { postMessage } } } } as unknown as Window & typeof globalThis;
    const transport = selectTransport(win);
    expect(win.__korvata).toBeDefined();

    const call = transport.invoke('app_info', {});
    const { id } = JSON.parse(postMessage.mock.calls[0][0]);
    win.__korvata!.resolve(id, true, { version: '0.5.0' });
    await expect(call).resolves.toEqual({ version: '0.5.0' });
  });

  it('sends an empty argument object when none is given, and passes call options on', async () => {
    const transport = fakeTransport();
    setTransport(transport);
    await expect(invoke('app_info')).resolves.toBe('result');
    expect(transport.invoke).toHaveBeenCalledWith('app_info', {}, undefined);
    await invoke('login', { username: 'a' }, { timeout: 5 });
    expect(transport.invoke).toHaveBeenLastCalledWith('login', { username: 'a' }, { timeout: 5 });
  });

  it.each([
    ['https://example.org/a', true],
    ['http://127.0.0.1:8080/', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['mailto:a@b.c', false],
    ['not a url', false],
  ])('openUrl %s → passed on: %s', async (url, passed) => {
    const transport = fakeTransport();
    setTransport(transport);
    if (passed) await expect(openUrl(url)).resolves.toBeUndefined();
    else await expect(openUrl(url)).rejects.toBe('Only web addresses can be opened.');
    expect(transport.openUrl).toHaveBeenCalledTimes(passed ? 1 : 0);
  });
});
