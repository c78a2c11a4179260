// The in-page command bus: the frame broadcasts command names ("boq:find",
// "refresh", "kvxOpen"); screens register for the ones they own.
//
// A command meant for a window that is only now opening waits in the queue of
// that window until its screen registers (which may be after it has loaded),
// and is handed to that screen then, once.
export type CommandHandler = (name: string) => void;

const handlers = new Set<CommandHandler>();
const owners = new Map<CommandHandler, string>();
const queued = new Map<string, string[]>();

/**
 * Registers a handler; returns its unregister function. A handler that names
 * its window receives that window's queued commands at once, in order.
 */
export function onCommand(handler: CommandHandler, windowKey?: string): () => void {
  const entry: CommandHandler = (name) => handler(name);
  handlers.add(entry);
  if (windowKey !== undefined) {
    owners.set(entry, windowKey);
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
 * listening, else kept until it registers.
 */
export function sendToWindow(windowKey: string, name: string): void {
  if ([...owners.values()].includes(windowKey)) {
    broadcastCommand(name);
    return;
  }
  queued.set(windowKey, [...(queued.get(windowKey) ?? []), name]);
}

/** Drops the commands waiting for any window but this one (the user went elsewhere). */
export function dropQueuedExcept(windowKey: string): void {
  for (const key of [...queued.keys()]) if (key !== windowKey) queued.delete(key);
}
