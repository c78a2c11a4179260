import { EventHub, type Transport } from './transport';

/** The script message handler that the desktop window registers as "korvata". */
export interface MessageHandler {
  postMessage(message: string): void;
}

/** The functions the native side calls back on `window.__korvata`. */
export interface NativeHooks {
  resolve(id: number, ok: boolean, value: unknown): void;
  emit(event: string, payload: unknown): void;
}

export type MessageKind = 'invoke' | 'dialog.open' | 'dialog.save' | 'open_url' | 'updater.check' | 'updater.install' | 'restart';

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/**
 * Transport of the desktop window. Every request is posted as JSON
 * {id, kind, cmd, args}; `cmd` is the command name for "invoke" and "" otherwise.
 * Answers may come in any order and are matched by id; an unknown id is ignored.
 */
export function createWebKitTransport(handler: MessageHandler): Transport & { hooks: NativeHooks } {
  const hub = new EventHub();
  const pending = new Map<number, Pending>();
  let nextId = 1;

  function post(kind: MessageKind, cmd: string, args: object): Promise<unknown> {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        handler.postMessage(JSON.stringify({ id, kind, cmd, args }));
      } catch (error) {
        pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  const hooks: NativeHooks = {
    resolve(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    emit(event, payload) {
      hub.emit(event, payload);
    },
  };

  return {
    hooks,
    invoke: (cmd, args) => post('invoke', cmd, args),
    listen: (event, fn) => hub.on(event, fn),
    dialog: async (kind, options) => {
      const value = await post(kind === 'open' ? 'dialog.open' : 'dialog.save', '', options);
      return typeof value === 'string' ? value : null;
    },
    openUrl: async (url) => {
      await post('open_url', '', { url });
    },
    updater: (action) => post(action === 'install' ? 'updater.install' : 'updater.check', '', action === 'quietCheck' ? { quiet: true } : {}),
    restart: async () => {
      await post('restart', '', {});
    },
  };
}
