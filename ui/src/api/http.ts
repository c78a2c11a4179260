import type { Answer, StartedCall, StartedCalls } from './started';
import { EventHub, type DialogKind, type InvokeOptions, type Transport } from './transport';
import type { DialogOptions } from './types';

export const TOKEN_KEY = 'korvata.token';
export const TOKEN_HEADER = 'X-Korvata-Token';

/** One folder as the loopback server lists it (`GET /shell/list`). */
export interface FolderListing {
  path: string;
  parent: string | null;
  entries: { name: string; dir: boolean }[];
}

/** Lists a folder; null asks for the home folder. Rejects with text. */
export type ListFolder = (path: string | null) => Promise<FolderListing>;

/** Shows the page's own path chooser; resolves with the path or null. */
export type PathChooser = (kind: DialogKind, options: DialogOptions, list: ListFolder) => Promise<string | null>;

export interface HttpDeps {
  token: string;
  fetch: typeof fetch;
  /** Absent where the page cannot receive events (tests); listen then only registers. */
  EventSource?: typeof EventSource;
  chooser: PathChooser;
  openWindow: (url: string) => void;
  /** The calls the start script made; each answers the first call of its command without arguments. */
  started?: StartedCalls;
}

const LOST = 'The connection to Korvata was lost.';

/**
 * Takes the token from the address (`?token=`), keeps it in session storage and
 * removes it from the address bar. Without one in the address, the stored one
 * (from before a reload) is used; "" when there is none.
 */
export function takeToken(loc: Location, hist: History, storage: Storage): string {
  const url = new URL(loc.href);
  const fromUrl = url.searchParams.get('token');
  if (fromUrl !== null) {
    storage.setItem(TOKEN_KEY, fromUrl);
    url.searchParams.delete('token');
    hist.replaceState(hist.state, '', url.pathname + url.search + url.hash);
    return fromUrl;
  }
  return storage.getItem(TOKEN_KEY) ?? '';
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** The error text of a refused request: a JSON string body, else the body, else the status. */
function refusal(status: number, text: string): string {
  if (status === 403) return 'Forbidden';
  const body = parseJson(text);
  if (typeof body === 'string' && body !== '') return body;
  return `The request failed (HTTP ${status}).`;
}

/**
 * The text of a reply's body, read piece by piece as it arrives (each piece
 * decoded as it comes, which keeps the decoding within the wait for the
 * next), the pieces handed to `onText` until it answers false or fails.
 */
async function readInPieces(body: ReadableStream<Uint8Array>, onText: NonNullable<InvokeOptions['onText']>): Promise<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const pieces: string[] = [];
  let listening = true;
  for (;;) {
    let next: ReadableStreamReadResult<Uint8Array>;
    try {
      next = await reader.read();
    } catch {
      throw LOST;
    }
    if (next.done) break;
    const piece = decoder.decode(next.value, { stream: true });
    pieces.push(piece);
    if (!listening) continue;
    try {
      listening = (await onText(piece)) !== false;
    } catch {
      listening = false;
    }
  }
  pieces.push(decoder.decode());
  return pieces.join('');
}

/**
 * Transport of `korvata --serve`: commands are `POST /ipc/<command>` with the
 * token header; events come from one EventSource opened on the first listen.
 * 200 resolves with the result, 422 rejects with the CommandError, 400 with the
 * shell's text, 403 with "Forbidden".
 */
export function createHttpTransport(deps: HttpDeps): Transport {
  const hub = new EventHub();
  const headers = { 'Content-Type': 'application/json', [TOKEN_HEADER]: deps.token };
  let source: EventSource | null = null;
  const sourced = new Set<string>();

  async function send(url: string, init: RequestInit): Promise<Response> {
    try {
      return await deps.fetch(url, init);
    } catch {
      throw LOST;
    }
  }

  // The start script's call of the command, taken (a later call asks again),
  // when it carried this token and the command is called without arguments.
  function takeStarted(cmd: string, body: string): StartedCall | undefined {
    const started = deps.started;
    if (!started || started.token !== deps.token || body !== '{}') return undefined;
    const call = started.calls.get(cmd);
    started.calls.delete(cmd);
    return call;
  }

  async function post(cmd: string, body: string, onText?: InvokeOptions['onText']): Promise<Answer> {
    const res = await send(`/ipc/${encodeURIComponent(cmd)}`, { method: 'POST', headers, body });
    if (!onText || res.status !== 200 || !res.body) return { status: res.status, text: await res.text() };
    return { status: res.status, text: await readInPieces(res.body, onText) };
  }

  function outcome({ status, text }: Answer): unknown {
    if (status === 200) return text === '' ? null : JSON.parse(text);
    if (status === 422) throw parseJson(text);
    throw refusal(status, text);
  }

  async function invoke(cmd: string, args: object, options?: InvokeOptions): Promise<unknown> {
    const body = JSON.stringify(args ?? {});
    const started = takeStarted(cmd, body);
    if (!started) return outcome(await post(cmd, body, options?.onText));
    let answer: Answer;
    try {
      answer = await started.answer;
    } catch {
      throw LOST;
    }
    return outcome(answer);
  }

  // The result of a start call that has already come back with one (left in
  // place: the caller forgets the start calls once it has what it needs).
  function settled(cmd: string): { value: unknown } | undefined {
    const answer = deps.started?.token === deps.token ? deps.started.calls.get(cmd)?.settled : undefined;
    if (!answer || answer.status !== 200) return undefined;
    return { value: outcome(answer) };
  }

  // The shell's own routes (updater, restart): 200 with JSON, else the refusal text.
  async function shellPost(path: string): Promise<unknown> {
    const res = await send(path, { method: 'POST', headers, body: '{}' });
    const text = await res.text();
    if (res.status === 200) return text === '' ? null : JSON.parse(text);
    throw refusal(res.status, text);
  }

  const list: ListFolder = async (path) => {
    const query = path === null ? '' : `?path=${encodeURIComponent(path)}`;
    const res = await send(`/shell/list${query}`, { method: 'GET', headers: { [TOKEN_HEADER]: deps.token } });
    const text = await res.text();
    if (res.status !== 200) throw refusal(res.status, text);
    return JSON.parse(text) as FolderListing;
  };

  function listen(event: string, handler: (payload: unknown) => void): () => void {
    const off = hub.on(event, handler);
    if (deps.EventSource && !sourced.has(event)) {
      source ??= new deps.EventSource(`/events?token=${encodeURIComponent(deps.token)}`);
      sourced.add(event);
      source.addEventListener(event, (message) => {
        hub.emit(event, parseJson((message as MessageEvent<string>).data));
      });
    }
    return off;
  }

  return {
    invoke,
    settled,
    forgetStarted: () => {
      deps.started?.calls.clear();
    },
    listen,
    dialog: (kind, options) => deps.chooser(kind, options, list),
    openUrl: async (url) => deps.openWindow(url),
    updater: (action) => shellPost(action === 'quietCheck' ? '/shell/updater/check?quiet=1' : `/shell/updater/${action}`),
    restart: async () => {
      await shellPost('/shell/restart');
    },
  };
}
