import { describe, expect, it, vi } from 'vitest';
import { createHttpTransport, takeToken, type HttpDeps } from './http';
import { START_COMMANDS, startCalls } from './started';

function reply(status: number, body: string): Response {
  return new Response(body, { status });
}

function transport(over: Partial<HttpDeps> = {}) {
  const fetch = vi.fn(async () => reply(200, 'null'));
  const deps: HttpDeps = {
    token: 'tok-1',
    fetch,
    chooser: vi.fn(async () => null),
    openWindow: vi.fn(),
    ...over,
  };
  return { deps, transport: createHttpTransport(deps) };
}

describe('http transport: invoke', () => {
  it('posts the arguments as JSON to /ipc/<command> with the token header', async () => {
    const fetch = vi.fn(async () => reply(200, '{"ok":1}'));
    const { transport: t } = transport({ fetch });
    await t.invoke('open_workspace', { path: '/w/a.kvxdb' });
    expect(fetch).toHaveBeenCalledWith('/ipc/open_workspace', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Korvata-Token': 'tok-1' },
      body: '{"path":"/w/a.kvxdb"}',
    });
  });

  const conflict = { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 7 };
  it.each([
    ['200 result', 200, '{"version":"0.5.0","sqliteVersion":"3.46.1"}', 'resolves', { version: '0.5.0', sqliteVersion: '3.46.1' }],
    ['200 null', 200, 'null', 'resolves', null],
    ['422 command error', 422, JSON.stringify(conflict), 'rejects', conflict],
    ['400 shell text', 400, '"Command nope not found"', 'rejects', 'Command nope not found'],
    ['400 plain text', 400, 'missing field `path`', 'rejects', 'missing field `path`'],
    ['403 forbidden', 403, 'whatever', 'rejects', 'Forbidden'],
    ['500 without text', 500, '', 'rejects', 'The request failed (HTTP 500).'],
  ] as const)('%s', async (_name, status, body, outcome, expected) => {
    const { transport: t } = transport({ fetch: vi.fn(async () => reply(status, body)) });
    const call = t.invoke('any', {});
    if (outcome === 'resolves') await expect(call).resolves.toEqual(expected);
    else await expect(call).rejects.toEqual(expected);
  });

  it('rejects with text when the server cannot be reached', async () => {
    const { transport: t } = transport({ fetch: vi.fn(async () => Promise.reject(new TypeError('fetch failed'))) });
    await expect(t.invoke('app_info', {})).rejects.toBe('The connection to Korvata was lost.');
  });
});

/** A reply whose body comes as the test sends it: `send` adds bytes, `end` closes it. */
function heldReply(status = 200) {
  let body!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
  return { response: new Response(stream, { status }), send: (bytes: Uint8Array) => body.enqueue(bytes), end: () => body.close() };
}

describe('http transport: a reply read as it arrives', () => {
  const whole = new TextEncoder().encode(JSON.stringify({ items: ['ünï', 'cödé ✓'] }));
  // Cut inside a character of two bytes and inside one of three.
  const cuts = [0, whole.indexOf(0xc3) + 1, whole.lastIndexOf(0xe2) + 2, whole.length];

  it('hands the pieces to the caller as they come, before resolving with the whole', async () => {
    const held = heldReply();
    const { transport: t } = transport({ fetch: vi.fn(async () => held.response) });
    const pieces: string[] = [];
    let heard!: () => void;
    let next = new Promise<void>((done) => (heard = done));
    let resolved = false;
    const call = t.invoke('load_boq', { projectId: 7 }, { onText: (piece) => (pieces.push(piece), heard(), true) }).then((v) => ((resolved = true), v));
    for (let i = 0; i + 1 < cuts.length; i++) {
      held.send(whole.slice(cuts[i], cuts[i + 1]));
      await next;
      next = new Promise<void>((done) => (heard = done));
      expect(resolved).toBe(false);
    }
    held.end();
    await expect(call).resolves.toEqual({ items: ['ünï', 'cödé ✓'] });
    expect(pieces.join('')).toBe(new TextDecoder().decode(whole));
    expect(pieces).toHaveLength(3);
  });

  it('stops handing pieces once the caller answers false, and still resolves with the whole', async () => {
    const held = heldReply();
    const { transport: t } = transport({ fetch: vi.fn(async () => held.response) });
    const onText = vi.fn(() => false);
    const call = t.invoke('load_boq', {}, { onText });
    for (let i = 0; i + 1 < cuts.length; i++) held.send(whole.slice(cuts[i], cuts[i + 1]));
    held.end();
    await expect(call).resolves.toEqual({ items: ['ünï', 'cödé ✓'] });
    expect(onText).toHaveBeenCalledTimes(1);
  });

  it('hands no pieces of a refusal', async () => {
    const onText = vi.fn(() => true);
    const { transport: t } = transport({ fetch: vi.fn(async () => reply(422, JSON.stringify({ kind: 'invalid', message: 'No.' }))) });
    await expect(t.invoke('load_boq', {}, { onText })).rejects.toEqual({ kind: 'invalid', message: 'No.' });
    expect(onText).not.toHaveBeenCalled();
  });
});

describe('http transport: token from the address', () => {
  it.each([
    ['token in the address', 'http://127.0.0.1:5/?token=abc&x=1#top', null, 'abc', '/?x=1#top'],
    ['token kept from before a reload', 'http://127.0.0.1:5/', 'old', 'old', null],
    ['no token at all', 'http://127.0.0.1:5/', null, '', null],
  ])('%s', (_name, href, stored, expected, replaced) => {
    if (stored !== null) sessionStorage.setItem('korvata.token', stored);
    const hist = { state: null, replaceState: vi.fn() } as unknown as History;
    expect(takeToken({ href } as Location, hist, sessionStorage)).toBe(expected);
    expect(sessionStorage.getItem('korvata.token')).toBe(expected || null);
    if (replaced === null) expect(hist.replaceState).not.toHaveBeenCalled();
    else expect(hist.replaceState).toHaveBeenCalledWith(null, '', replaced);
  });
});

class FakeEventSource {
  static made: FakeEventSource[] = [];
  readonly listeners = new Map<string, (e: { data: string }) => void>();
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  addEventListener(name: string, fn: (e: { data: string }) => void) {
    expect(this.listeners.has(name)).toBe(false);
    this.listeners.set(name, fn);
  }
  fire(name: string, data: string) {
    this.listeners.get(name)?.({ data });
  }
}

describe('http transport: events', () => {
  it('opens one event stream and routes each named event to its handlers', () => {
    FakeEventSource.made = [];
    const { transport: t } = transport({ EventSource: FakeEventSource as unknown as typeof EventSource });
    const progress = vi.fn();
    const opened = vi.fn();
    const offProgress = t.listen('job://progress', progress);
    t.listen('job://progress', progress);
    t.listen('file://opened', opened);

    expect(FakeEventSource.made).toHaveLength(1);
    const source = FakeEventSource.made[0];
    expect(source.url).toBe('/events?token=tok-1');

    source.fire('job://progress', '{"jobId":"j1","progress":40}');
    source.fire('file://opened', 'null');
    expect(progress).toHaveBeenCalledTimes(2);
    expect(progress).toHaveBeenCalledWith({ jobId: 'j1', progress: 40 });
    expect(opened).toHaveBeenCalledWith(null);

    offProgress();
    source.fire('job://progress', '{}');
    expect(progress).toHaveBeenCalledTimes(3);
  });
});

describe('http transport: dialogs and addresses', () => {
  it('gives the chooser a folder lister that calls /shell/list with the token', async () => {
    const listing = { path: '/home/q', parent: '/home', entries: [{ name: 'a.kvxdb', dir: false }] };
    const fetch = vi.fn(async (url: string) =>
      url.includes('missing') ? reply(400, '"No such folder."') : reply(200, JSON.stringify(listing)),
    );
    let lister: ((path: string | null) => Promise<unknown>) | undefined;
    const chooser = vi.fn(async (_kind, _options, list) => {
      lister = list;
      return '/home/q/a.kvxdb';
    });
    const { transport: t } = transport({ fetch: fetch as unknown as typeof globalThis.fetch, chooser });

    const options = { title: 'Open', filters: [{ name: 'Korvata workspace', extensions: ['kvxdb'] }] };
    await expect(t.dialog('open', options)).resolves.toBe('/home/q/a.kvxdb');
    expect(chooser).toHaveBeenCalledWith('open', options, expect.any(Function));

    await expect(lister!(null)).resolves.toEqual(listing);
    await expect(lister!('/home/q r')).resolves.toEqual(listing);
    await expect(lister!('/missing')).rejects.toBe('No such folder.');
    expect(fetch.mock.calls.map((c) => c[0])).toEqual([
      '/shell/list',
      '/shell/list?path=%2Fhome%2Fq%20r',
      '/shell/list?path=%2Fmissing',
    ]);
    expect(fetch).toHaveBeenCalledWith('/shell/list', { method: 'GET', headers: { 'X-Korvata-Token': 'tok-1' } });
  });

  it('opens addresses in a new window', async () => {
    const { deps, transport: t } = transport();
    await t.openUrl('https://example.org/help');
    expect(deps.openWindow).toHaveBeenCalledWith('https://example.org/help');
  });
});

describe('http transport: updater and restart', () => {
  it.each([
    ['check', 200, '{"version":"0.6.0","date":"","notes":""}', 'resolves', { version: '0.6.0', date: '', notes: '' }],
    ['check', 200, 'null', 'resolves', null],
    ['install', 400, '"The update\'s signature is not valid. Nothing was installed."', 'rejects', "The update's signature is not valid. Nothing was installed."],
    ['quietCheck', 200, 'null', 'resolves', null],
  ] as const)('%s answering %d', async (action, status, body, outcome, expected) => {
    const fetch = vi.fn(async () => reply(status, body));
    const { transport: t } = transport({ fetch });
    const call = t.updater(action);
    if (outcome === 'resolves') await expect(call).resolves.toEqual(expected);
    else await expect(call).rejects.toEqual(expected);
    const path = action === 'quietCheck' ? '/shell/updater/check?quiet=1' : `/shell/updater/${action}`;
    expect(fetch).toHaveBeenCalledWith(path, expect.objectContaining({ method: 'POST', headers: expect.objectContaining({ 'X-Korvata-Token': 'tok-1' }) }));
  });

  it('asks for the restart and passes on the refusal while restarting', async () => {
    const fetch = vi.fn(async () => reply(200, 'null'));
    const { transport: t } = transport({ fetch });
    await expect(t.restart()).resolves.toBeUndefined();
    expect((fetch.mock.calls as unknown[][])[0][0]).toBe('/shell/restart');
    const busy = transport({ fetch: vi.fn(async () => reply(503, '"Korvata is restarting."')) });
    await expect(busy.transport.invoke('app_info', {})).rejects.toBe('Korvata is restarting.');
  });
});

describe('http transport: the calls made at start', () => {
  // The start script's calls of the four start commands with token tok-1, on a fake fetch.
  function started(fetchStart: (url: string) => Promise<Response>) {
    const win = {
      location: { href: 'http://127.0.0.1:5/?token=tok-1' },
      sessionStorage,
      fetch: vi.fn(fetchStart),
    } as unknown as Window & typeof globalThis;
    startCalls(win);
    return { startFetch: win.fetch as unknown as ReturnType<typeof vi.fn>, calls: win.__korvataStart! };
  }

  it('posts the start commands at once, in order, with the token of the address', () => {
    const { startFetch, calls } = started(async () => reply(200, 'null'));
    expect(startFetch.mock.calls.map((c) => c[0])).toEqual(START_COMMANDS.map((c) => `/ipc/${c}`));
    for (const c of startFetch.mock.calls) {
      expect(c[1]).toEqual({ method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Korvata-Token': 'tok-1' }, body: '{}' });
    }
    expect(calls.token).toBe('tok-1');
  });

  it('makes none in the desktop window', () => {
    const win = { webkit: { messageHandlers: { korvata: { postMessage: vi.fn() } } }, fetch: vi.fn() } as unknown as Window & typeof globalThis;
    startCalls(win);
    expect(win.fetch).not.toHaveBeenCalled();
    expect(win.__korvataStart).toBeUndefined();
  });

  it.each([
    ['the first argument-less call takes the answer', 'tok-1', {}, 1],
    ['a call with arguments asks afresh', 'tok-1', { path: '/a' }, 2],
    ['a transport of another token asks afresh', 'tok-2', {}, 2],
  ])('%s', async (_name, token, args, expectedCalls) => {
    const { calls } = started(async () => reply(200, '"from start"'));
    const fetch = vi.fn(async () => reply(200, '"asked"'));
    const { transport: t } = transport({ token, fetch, started: calls });
    const first = await t.invoke('app_info', args);
    expect(first).toBe(expectedCalls === 1 ? 'from start' : 'asked');
    // Taken once: the next call asks the server.
    await expect(t.invoke('app_info', args)).resolves.toBe('asked');
    expect(fetch).toHaveBeenCalledTimes(expectedCalls);
  });

  it.each([
    ['422 command error', async () => reply(422, '{"kind":"not_found","message":"No workspace is open."}'), 'rejects', { kind: 'not_found', message: 'No workspace is open.' }],
    ['403 forbidden', async () => reply(403, ''), 'rejects', 'Forbidden'],
    ['server not reached', async () => Promise.reject(new TypeError('fetch failed')), 'rejects', 'The connection to Korvata was lost.'],
  ] as const)('a start call answered with %s is the caller\'s answer', async (_name, answer, outcome, expected) => {
    const { calls } = started(answer);
    const fetch = vi.fn(async () => reply(200, 'null'));
    const { transport: t } = transport({ fetch, started: calls });
    if (outcome === 'rejects') await expect(t.invoke('workspace_status', {})).rejects.toEqual(expected);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('gives the settled results synchronously, only those answered 200, until they are forgotten', async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    const { calls } = started(async (url) => {
      if (url.endsWith('current_session')) {
        await held;
        return reply(200, 'null');
      }
      return url.endsWith('list_modules') ? reply(422, '{"kind":"x","message":"y"}') : reply(200, '{"open":null}');
    });
    const fetch = vi.fn(async () => reply(200, '"asked"'));
    const { transport: t } = transport({ fetch, started: calls });
    await calls.calls.get('app_info')!.answer;
    await calls.calls.get('list_modules')!.answer;
    await calls.calls.get('workspace_status')!.answer;
    expect(t.settled!('app_info')).toEqual({ value: { open: null } });
    expect(t.settled!('list_modules')).toBeUndefined();
    expect(t.settled!('current_session')).toBeUndefined();
    release();
    await calls.calls.get('current_session')!.answer;
    expect(t.settled!('current_session')).toEqual({ value: null });
    t.forgetStarted!();
    expect(t.settled!('app_info')).toBeUndefined();
    await expect(t.invoke('app_info', {})).resolves.toBe('asked');
  });
});
