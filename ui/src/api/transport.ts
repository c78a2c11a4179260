import type { DialogOptions, EventHandler } from './types';

export type DialogKind = 'open' | 'save';

/** What a caller may ask of one call besides its result (the options of `invoke`). */
export interface InvokeOptions {
  /**
   * Handed the text of a result in pieces as they arrive, before the call
   * resolves with the whole, where the transport reads a reply as it comes
   * (the loopback); never called elsewhere. Answering false asks for no more
   * pieces; answering a promise holds the reading until it settles.
   */
  onText?: (piece: string) => boolean | Promise<boolean>;
}

/** One way of reaching the native core: the desktop window or the loopback server. */
export interface Transport {
  /** Resolves with the command's result; rejects with a CallError. `options` is the caller's, passed on. */
  invoke(cmd: string, args: object, options?: InvokeOptions): Promise<unknown>;
  /**
   * The result of a call the page made at start that has already come back
   * with one; undefined when there is none yet, or it failed.
   */
  settled?(cmd: string): { value: unknown } | undefined;
  /** Drops the calls made at start that nobody took. */
  forgetStarted?(): void;
  /** Subscribes to a native event; returns the unsubscribe function. */
  listen(event: string, handler: EventHandler): () => void;
  /** Resolves with the chosen path, or null when the user cancelled. */
  dialog(kind: DialogKind, options: DialogOptions): Promise<string | null>;
  openUrl(url: string): Promise<void>;
  /**
   * The updater: "check" answers the newer release or null; "quietCheck" the
   * same, but null also when no update server can be reached (a machine
   * offline is no failure); "install" resolves once installed. Rejects with text.
   */
  updater(action: UpdaterAction): Promise<unknown>;
  /** Runs the program again (after an install). Rejects with text when it could not. */
  restart(): Promise<void>;
}

export type UpdaterAction = 'check' | 'quietCheck' | 'install';

/** Handlers by event name; both transports deliver their events through one. */
export class EventHub {
  private readonly handlers = new Map<string, Set<EventHandler>>();

  /** Adds a handler; the returned function removes it (calling it twice is harmless). */
  on(event: string, handler: EventHandler): () => void {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    // Wrap so that the same function subscribed twice is two subscriptions.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  /** Calls every handler of the event; one handler throwing does not stop the others. */
  emit(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`Handler of ${event} failed`, error);
      }
    }
  }
}
