// The page's first calls, made by the start script (src/start.ts) as soon as
// the page is read, while the page script is still on its way; the loopback
// transport hands their answers to the first callers of the same commands.
// Nothing here is imported by the page script at run time (types only), so
// the start script stays a file of its own, a few hundred bytes long.

/** A command's answer as the loopback sent it. */
export interface Answer {
  status: number;
  text: string;
}

/** One call on its way: its answer, and the answer itself once it has come. */
export interface StartedCall {
  answer: Promise<Answer>;
  settled?: Answer;
}

/** The calls made at start with the token they carried, by command; a taken call is removed. */
export interface StartedCalls {
  token: string;
  calls: Map<string, StartedCall>;
}

declare global {
  interface Window {
    __korvataStart?: StartedCalls;
  }
}

/** What the page asks for at start, in this order (see AppProvider). */
export const START_COMMANDS = ['app_info', 'list_modules', 'workspace_status', 'current_session'] as const;

// The same names as the loopback transport's (api/http.ts), which must not be imported here.
const TOKEN_KEY = 'korvata.token';
const TOKEN_HEADER = 'X-Korvata-Token';

/**
 * Posts the start commands at once with the page's token (from the address,
 * else the one kept from before a reload) and leaves them in
 * `window.__korvataStart`. The desktop window makes none: its calls do not
 * wait for a network.
 */
export function startCalls(win: Window & typeof globalThis): void {
  if (win.webkit?.messageHandlers?.korvata) return;
  const token = new URL(win.location.href).searchParams.get('token') ?? win.sessionStorage.getItem(TOKEN_KEY) ?? '';
  const headers = { 'Content-Type': 'application/json', [TOKEN_HEADER]: token };
  const calls = new Map<string, StartedCall>();
  for (const command of START_COMMANDS) {
    const call: StartedCall = {
      answer: win
        .fetch(`/ipc/${command}`, { method: 'POST', headers, body: '{}' })
        .then(async (res) => ({ status: res.status, text: await res.text() })),
    };
    call.answer.then(
      (answer) => {
        call.settled = answer;
      },
      () => {},
    );
    calls.set(command, call);
  }
  win.__korvataStart = { token, calls };
}
