// The page's one way to the native core. The transport is chosen at load: the
// desktop window's script message handler when present, else the loopback server.
import { showPathChooser } from '../components/PathChooser';
import { createHttpTransport, takeToken } from './http';
import type { Transport, UpdaterAction } from './transport';
import type { DialogOptions, EventHandler } from './types';
import { createWebKitTransport, type MessageHandler, type NativeHooks } from './webkit';

declare global {
  interface Window {
    webkit?: { messageHandlers?: { korvata?: MessageHandler } };
    __korvata?: NativeHooks;
  }
}

/** Picks the transport for this window; in the desktop window also installs `window.__korvata`. */
export function selectTransport(win: Window & typeof globalThis): Transport {
  const handler = win.webkit?.messageHandlers?.korvata;
  if (handler) {
    const transport = createWebKitTransport(handler);
    win.__korvata = transport.hooks;
    return transport;
  }
  return createHttpTransport({
    token: takeToken(win.location, win.history, win.sessionStorage),
    fetch: (input, init) => win.fetch(input, init),
    EventSource: win.EventSource,
    chooser: showPathChooser,
    openWindow: (url) => {
      win.open(url, '_blank', 'noopener');
    },
    started: win.__korvataStart,
  });
}

let current: Transport = selectTransport(window);

/** Replaces the transport (tests). */
export function setTransport(transport: Transport): void {
  current = transport;
}

/** Calls a command; rejects with a CommandError or the shell's text. */
export function invoke<T>(cmd: string, args: object = {}, options?: object): Promise<T> {
  return current.invoke(cmd, args, options) as Promise<T>;
}

/** The result of a start call already come back with one (see Transport.settled). */
export function settledStart<T>(cmd: string): { value: T } | undefined {
  return current.settled?.(cmd) as { value: T } | undefined;
}

/** Drops the start calls nobody took, so that every later call asks afresh. */
export function forgetStarted(): void {
  current.forgetStarted?.();
}

/** Subscribes to a native event ("job://progress", "file://opened"); returns the unsubscribe. */
export function listen(event: string, handler: EventHandler): () => void {
  return current.listen(event, handler);
}

/** Asks for a file to open; null when cancelled. */
export function openDialog(options: DialogOptions = {}): Promise<string | null> {
  return current.dialog('open', options);
}

/** Asks for a file to save to; null when cancelled. */
export function saveDialog(options: DialogOptions = {}): Promise<string | null> {
  return current.dialog('save', options);
}

export function isWebUrl(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

/** Opens a web address in the browser; anything but http and https is refused. */
export function openUrl(url: string): Promise<void> {
  if (!isWebUrl(url)) return Promise.reject('Only web addresses can be opened.');
  return current.openUrl(url);
}

/** Asks the updater to check or install. */
export function updater(action: UpdaterAction): Promise<unknown> {
  return current.updater(action);
}

/** Asks the shell to run the program again. */
export function restart(): Promise<void> {
  return current.restart();
}
