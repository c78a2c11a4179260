// The grid's pending cell edits: one per item and field (the last value wins,
// in the order of the latest edits), sent together 400 ms after the last one.
// Other grids queue their own kind of edit with their own rule of which two
// edits change the same thing. A browser test may hold every queue
// (`holdEdits`) and release it, so that edits it types are one batch whatever
// the machine's speed.
import type { CellEdit } from '../api/boq';
import { testHooks } from '../api/testHooks';

export const EDIT_DELAY_MS = 400;

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const windowTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The queues whose edits a test's hold keeps back.
const held = new Set<{ flush(): void }>();

function releaseHeld() {
  const queues = [...held];
  held.clear();
  for (const q of queues) q.flush();
}

const sameCell = (a: CellEdit, b: CellEdit) => a.itemId === b.itemId && a.field === b.field;

export class EditQueue<E = CellEdit> {
  private pending: E[] = [];
  private timer: unknown = null;
  private readonly listeners = new Set<(count: number) => void>();

  constructor(
    private readonly send: (edits: E[]) => void,
    private readonly delayMs = EDIT_DELAY_MS,
    private readonly timers: Timers = windowTimers,
    private readonly same: (a: E, b: E) => boolean = sameCell as unknown as (a: E, b: E) => boolean,
  ) {}

  /** Queues an edit, replacing a pending one of the same item and field, and restarts the wait. */
  push(edit: E): void {
    this.pending = this.pending.filter((e) => !this.same(e, edit));
    this.pending.push(edit);
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    const hooks = testHooks();
    if (hooks?.holdEdits) {
      held.add(this);
      hooks.releaseEdits = releaseHeld;
    } else {
      this.timer = this.timers.set(() => this.flush(), this.delayMs);
    }
    this.notify();
  }

  /** Sends every pending edit now, in order, as one list; nothing when none are pending. */
  flush(): void {
    held.delete(this);
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    if (this.pending.length === 0) return;
    const edits = this.pending;
    this.pending = [];
    this.notify();
    this.send(edits);
  }

  get size(): number {
    return this.pending.length;
  }

  /** The edits still waiting, in order. */
  get waiting(): readonly E[] {
    return this.pending;
  }

  /** Calls the listener with the number of pending edits whenever it changes; returns the unsubscribe. */
  subscribe(listener: (count: number) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify() {
    for (const l of this.listeners) l(this.pending.length);
  }
}
