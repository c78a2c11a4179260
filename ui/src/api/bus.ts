// The in-page command bus: the frame broadcasts command names ("boq:find",
// "refresh", "kvxOpen"); screens register for the ones they own.
//
// A command meant for a window ("boq:export", "ipc:export", "registers:…")
// that is only now opening waits in the queue of that window until its screen
// registers as ready (it has loaded what the command works on), and is handed
// to that screen then, once. A screen still loading may listen for broadcasts
// without taking the queue: it says so with `ready` false.
export type CommandHandler = (name: string) => void;

const handlers = new Set<CommandHandler>();
const owners = new Map<CommandHandler, { windowKey: string; ready: boolean }>();
const queued = new Map<string, string[]>();

/**
 * Registers a handler; returns its unregister function. A handler that names
 * its window, and is ready, receives that window's queued commands at once,
 * in order; one not yet ready leaves them waiting for its next registration.
 */
export function onCommand(handler: CommandHandler, windowKey?: string, ready = true): () => void {
  const entry: CommandHandler = (name) => handler(name);
  handlers.add(entry);
  if (windowKey !== undefined) owners.set(entry, { windowKey, ready });
  if (windowKey !== undefined && ready) {
    const waiting = queued.get(windowKey) ?? [];
    queued.delete(windowKey);
    for (const name of waiting) deliver(entry, name);
  }
  return () => {
    handlers.delete(entry);
    owners.delete(entry);
  };
}

function deliver(handler: CommandHandler, name: string) {
  try {
    handler(name);
  } catch (error) {
    console.error(`Handler of ${name} failed`, error);
  }
}

/** Calls every registered handler with the name; one failing does not stop the others. */
export function broadcastCommand(name: string): void {
  for (const handler of [...handlers]) deliver(handler, name);
}

/**
 * Sends a command to a window's screen: broadcast now when that screen is
 * listening and ready, else kept until it registers ready.
 */
export function sendToWindow(windowKey: string, name: string): void {
  if ([...owners.values()].some((o) => o.windowKey === windowKey && o.ready)) {
    broadcastCommand(name);
    return;
  }
  queued.set(windowKey, [...(queued.get(windowKey) ?? []), name]);
}

/**
 * The commands waiting for a window's screen, oldest first, left waiting: what
 * a screen starting now is handed when it registers ready, for it to start from.
 */
export function waitingFor(windowKey: string): readonly string[] {
  return queued.get(windowKey) ?? [];
}

/** Drops the commands waiting for any window but this one (the user went elsewhere). */
export function dropQueuedExcept(windowKey: string): void {
  for (const key of [...queued.keys()]) if (key !== windowKey) queued.delete(key);
}
