// The in-page command bus: the frame broadcasts command names ("boq:find",
// "refresh", "kvxOpen"); screens register for the ones they own.
export type CommandHandler = (name: string) => void;

const handlers = new Set<CommandHandler>();

/** Registers a handler; returns its unregister function. */
export function onCommand(handler: CommandHandler): () => void {
  const entry: CommandHandler = (name) => handler(name);
  handlers.add(entry);
  return () => {
    handlers.delete(entry);
  };
}

/** Calls every registered handler with the name; one failing does not stop the others. */
export function broadcastCommand(name: string): void {
  for (const handler of [...handlers]) {
    try {
      handler(name);
    } catch (error) {
      console.error(`Handler of ${name} failed`, error);
    }
  }
}
