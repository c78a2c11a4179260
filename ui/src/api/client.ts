// The command client: how every screen calls the core. Plain commands return
// the shell's promise; the others resolve to a result record, so that a
// CommandError is a value the screen handles, never an exception it forgets.
import { invoke, listen } from './bridge';
import { isCommandError, type CommandError, type EventHandler } from './types';

export { errorText } from './errors';
export { forgetStarted, settledStart } from './bridge';

/** Passed to the shell's invoke unchanged. */
export type CallOptions = Record<string, unknown>;

export type CommandResult<T> = { status: 'ok'; data: T } | { status: 'error'; error: CommandError };

/** A CommandError as a thrown error: its message, the whole error in `detail`. */
export class CommandFailure extends Error {
  readonly detail: CommandError;
  constructor(detail: CommandError) {
    super(detail.message);
    this.name = 'CommandFailure';
    this.detail = detail;
  }
  get kind() {
    return this.detail.kind;
  }
}

export function plain<T>(cmd: string, args: object, options?: CallOptions): Promise<T> {
  return invoke<T>(cmd, args, options);
}

/** A CommandError becomes {status: "error"}; any other failure is re-thrown. */
export async function wrapped<T>(cmd: string, args: object, options?: CallOptions): Promise<CommandResult<T>> {
  try {
    return { status: 'ok', data: await invoke<T>(cmd, args, options) };
  } catch (error) {
    if (isCommandError(error)) return { status: 'error', error };
    throw error;
  }
}

/** The data of an ok result; otherwise throws a CommandFailure. */
export function unwrapResult<T>(result: CommandResult<T>): T {
  if (result.status === 'ok') return result.data;
  throw new CommandFailure(result.error);
}

/** Subscribes to a native event from any source; resolves to the unsubscribe. */
export async function listenEvent<T = unknown>(name: string, handler: (payload: T) => void): Promise<() => void> {
  return listen(name, handler as EventHandler);
}

/** The event that a file handed over by the system is waiting. */
export const FILE_OPENED_EVENT = 'file://opened';
