// The view store of the BOQ and bills screens: the loaded BoqView with the
// version its next change sends, the commands that change it (run for those
// that answer a whole view, run-patch for those that answer a patch), the
// save indicator and the pending retry after a version conflict.
//
// A large view's first items may be shown while the rest is on its way
// (`arriving`); the view itself, and every command, waits for the whole.
//
// It does not use useProjectData: the view carries its own version, a patch is
// merged rather than reloaded, and a conflict is offered as a retry.
import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { BillRow, BoqPatch, BoqRefsPatch, BoqView, ItemRow } from '../api/boq';
import { errorText, unwrapResult, type CommandResult } from '../api/client';
import { api } from '../api/generated/api';
import { isCommandError, type CommandError } from '../api/types';
import { firstItemsReader, type ViewStart } from './firstItems';

/** How many items of a view arriving are enough to show its first screenful. */
export const FIRST_ITEMS = 500;

export type SaveState = { kind: 'idle' } | { kind: 'saving' } | { kind: 'saved' } | { kind: 'failed'; text: string };

/** The indicator after a command: saved only on success, otherwise what went wrong. */
export function saveStateAfter(failure: unknown): SaveState {
  if (failure === null || failure === undefined) return { kind: 'saved' };
  if (isCommandError(failure) && failure.kind !== 'database') return { kind: 'failed', text: failure.message };
  return { kind: 'failed', text: 'Save failed' };
}

/** The text of the save indicator. */
export function saveText(state: SaveState): string {
  switch (state.kind) {
    case 'idle':
      return '';
    case 'saving':
      return 'Saving…';
    case 'saved':
      return '✓ Saved';
    case 'failed':
      return state.text;
  }
}

/**
 * A patch merged into the view: removed items dropped, held items replaced in
 * place and the others given the sorts it rewrote, the items it adds taken
 * in, and each bill whose items moved laid out again by sort (bill after bill
 * as the patch's bills stand); the rest taken whole.
 */
export function mergePatch(view: BoqView, patch: BoqPatch): BoqView {
  const removed = new Set(patch.removed);
  const fresh = new Map(patch.items.map((i) => [i.id, i]));
  const sorts = patch.sorts ?? {};
  const resorted = Object.keys(sorts).length > 0;
  // The bills whose order the patch changed.
  const moved = new Set<number>();
  const held = new Set<number>();
  let items = view.items;
  if (removed.size > 0 || fresh.size > 0 || resorted) {
    const out: ItemRow[] = [];
    for (const i of view.items) {
      if (removed.has(i.id)) continue;
      const next = fresh.get(i.id);
      if (next) {
        held.add(i.id);
        if (next.billId !== i.billId || next.sort !== i.sort) moved.add(i.billId).add(next.billId);
        out.push(next);
        continue;
      }
      const sort = resorted ? sorts[i.id] : undefined;
      if (sort === undefined || sort === i.sort) out.push(i);
      else {
        moved.add(i.billId);
        out.push({ ...i, sort });
      }
    }
    for (const i of patch.items) {
      if (held.has(i.id)) continue;
      moved.add(i.billId);
      out.push(i);
    }
    items = moved.size > 0 ? laidOut(out, moved, patch.bills) : out;
  }
  return {
    ...view,
    version: patch.version,
    items,
    bills: patch.bills,
    totals: patch.totals,
    duplicates: patch.duplicates,
    canUndo: patch.canUndo,
    canRedo: patch.canRedo,
  };
}

/** A patch of new BOQ IDs (and the sorts evened out with them) merged into the view, the rest as mergePatch. */
export function mergeRefsPatch(view: BoqView, patch: BoqRefsPatch): BoqView {
  return mergePatch({ ...view, items: view.items.map((i) => withRef(i, patch.refs)) }, { ...patch, items: [], removed: [], reload: false });
}

function withRef(item: ItemRow, refs: Record<string, string>): ItemRow {
  const ref = refs[item.id];
  return ref === undefined || ref === item.ref ? item : { ...item, ref };
}

/** The items bill after bill as the bills stand, those of the `moved` bills by (sort, id), the others as they were. */
function laidOut(items: ItemRow[], moved: Set<number>, bills: BillRow[]): ItemRow[] {
  const groups = new Map<number, ItemRow[]>();
  for (const item of items) {
    let group = groups.get(item.billId);
    if (!group) groups.set(item.billId, (group = []));
    group.push(item);
  }
  for (const billId of moved) groups.get(billId)?.sort((a, b) => a.sort - b.sort || a.id - b.id);
  const out: ItemRow[] = [];
  const put = (billId: number) => {
    for (const item of groups.get(billId) ?? []) out.push(item);
    groups.delete(billId);
  };
  for (const bill of bills) put(bill.id);
  for (const billId of [...groups.keys()]) put(billId);
  return out;
}

/**
 * The items with `placeholder` put where the core adds a new item: right after
 * `afterId` when that is shown, else after the last item of its bill, else
 * before the items of the bills after its own.
 */
export function withPlaceholder(view: Pick<BoqView, 'items' | 'bills'>, placeholder: ItemRow, afterId: number | null): ItemRow[] {
  const items = view.items;
  let at = afterId === null ? -1 : items.findIndex((i) => i.id === afterId);
  if (at >= 0) at += 1;
  else {
    for (let i = items.length - 1; i >= 0 && at < 0; i--) if (items[i].billId === placeholder.billId) at = i + 1;
  }
  if (at < 0) {
    const rank = new Map(view.bills.map((b, i) => [b.id, i]));
    const own = rank.get(placeholder.billId) ?? Infinity;
    at = items.findIndex((i) => (rank.get(i.billId) ?? Infinity) > own);
    if (at < 0) at = items.length;
  }
  return [...items.slice(0, at), placeholder, ...items.slice(at)];
}

/**
 * Whether an undo (or redo) has a step to take: one the view offers, or, for
 * an undo, edits still waiting to go out. Without one, Ctrl+Z / Ctrl+Y is a
 * quiet no-op rather than a refused call.
 */
export function hasUndoStep(view: Pick<BoqView, 'canUndo' | 'canRedo'>, redo: boolean, waitingEdits: number): boolean {
  return redo ? view.canRedo && waitingEdits === 0 : view.canUndo || waitingEdits > 0;
}

export interface Conflict {
  error: CommandError;
  /** Runs the same command again with the version now stored. */
  retry(): Promise<boolean>;
}

export type Call<T> = (version: number) => Promise<CommandResult<T>>;

/** Rewords the message of a failed command (for the banner and the save indicator). */
export type Explain = (message: string) => string;

export interface BoqStore {
  view: BoqView | null;
  /**
   * While the first load of the view is on its way, once its first
   * FIRST_ITEMS items have come and more are coming (when the store was
   * asked for them): its head and those items. Null otherwise, and once the
   * whole view is in.
   */
  arriving: ViewStart | null;
  loading: boolean;
  error: string;
  save: SaveState;
  conflict: Conflict | null;
  load(): Promise<void>;
  run(call: Call<BoqView>): Promise<boolean>;
  runPatch(call: Call<BoqPatch>, explain?: Explain): Promise<boolean>;
  /** As runPatch, for a command that answers new BOQ IDs alone. */
  runRefsPatch(call: Call<BoqRefsPatch>): Promise<boolean>;
  /**
   * Adds an item: `placeholder` (a negative id) shows at once where the item
   * will stand and takes local edits meanwhile. When the core answers, the
   * added item takes its place passed through `adopt(id)`'s change, called
   * before the view shows it; a refusal takes the placeholder away.
   * Answers the added item's id, or null.
   */
  runAdd(call: Call<BoqPatch>, placeholder: ItemRow, afterId: number | null, adopt: (id: number) => (item: ItemRow) => ItemRow): Promise<number | null>;
  /** Runs a command in turn with the held version and hands back its answer untouched (null before the first load). */
  runRaw<T>(call: Call<T>): Promise<CommandResult<T> | null>;
  /** As runRaw, and merges the patch `patchOf` finds in a successful answer before the next command runs. */
  runRawPatch<T>(call: Call<T>, patchOf: (data: T) => BoqPatch): Promise<CommandResult<T> | null>;
  setView(view: BoqView): void;
  /** Changes the shown view locally (the version stays). */
  updateView(change: (view: BoqView) => BoqView): void;
  /** Changes one item as shown until the answer arrives; the stored item is kept aside. */
  editLocally(itemId: number, change: (item: ItemRow) => ItemRow): void;
  /** Shows these items as last stored again (then passed through `reapply`), after a refused edit. */
  restoreItems(itemIds: ReadonlySet<number>, reapply: (item: ItemRow) => ItemRow): void;
  /** The item as last stored: the copy kept aside by editLocally, else the shown one. */
  storedItem(itemId: number): ItemRow | undefined;
  setError(text: string): void;
  /** The indicator shows "Saving…" while edits wait to be sent. */
  setPending(pending: boolean): void;
  dismissConflict(): void;
}

/**
 * Resolves once the page has drawn what is committed now: a message posted from
 * the frame's callback is delivered after that frame is drawn. At once where
 * nothing is drawn (a hidden page).
 */
function drawn(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    }),
  );
}

export interface BoqViewOptions {
  /** Shows the first items of the first load before the rest has come (`arriving`). */
  firstItems?: boolean;
}

export function useBoqView(projectId: number | null, options: BoqViewOptions = {}): BoqStore {
  const [view, setViewState] = useState<BoqView | null>(null);
  const [arriving, setArriving] = useState<ViewStart | null>(null);
  const firstItems = useRef(options.firstItems ?? false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [save, setSave] = useState<SaveState>({ kind: 'idle' });
  const [pending, setPending] = useState(false);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const version = useRef<number | null>(null);
  // Items as last stored, for those shown with local edits; a whole view from the core clears them.
  const stored = useRef(new Map<number, ItemRow>());
  const shown = useRef<BoqView | null>(null);
  shown.current = view;
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const project = useRef(projectId);
  project.current = projectId;

  // Commands run one after another, so each sends the version its predecessor left.
  const serial = useCallback(<T,>(step: () => Promise<T>): Promise<T> => {
    const next = chain.current.then(step, step);
    chain.current = next.catch(() => {});
    return next;
  }, []);

  const fetchView = useCallback(async () => {
    const id = project.current;
    if (id === null) return;
    setLoading(true);
    // The first items are drawn before the rest is read on.
    const onText =
      firstItems.current && shown.current === null
        ? firstItemsReader(FIRST_ITEMS, (start) => {
            if (project.current !== id) return;
            flushSync(() => setArriving(start));
            return drawn();
          })
        : null;
    try {
      const loaded = unwrapResult(await api.loadBoq(id, onText ? { onText } : undefined));
      if (project.current !== id) return;
      version.current = loaded.version;
      stored.current.clear();
      setViewState(loaded);
      setArriving(null);
      setError('');
    } catch (e) {
      if (project.current === id) {
        setArriving(null);
        setError(errorText(e));
      }
    } finally {
      setLoading(false);
    }
  }, []);

  const load = useCallback(() => serial(fetchView), [serial, fetchView]);

  useEffect(() => {
    setViewState(null);
    setArriving(null);
    setError('');
    setSave({ kind: 'idle' });
    setConflict(null);
    version.current = null;
    if (projectId !== null) void load();
  }, [projectId, load]);

  const execute = useCallback(
    <T,>(call: Call<T>, apply: (data: T) => Promise<void> | void, explain?: Explain): Promise<boolean> => {
      const attempt = (): Promise<boolean> =>
        serial(async () => {
          if (version.current === null) return false;
          setSave({ kind: 'saving' });
          let failure: unknown = null;
          try {
            const result = await call(version.current);
            if (result.status === 'ok') {
              await apply(result.data);
              setError('');
              setSave({ kind: 'saved' });
              return true;
            }
            failure = result.error;
          } catch (e) {
            failure = e;
          }
          if (explain && isCommandError(failure)) failure = { ...failure, message: explain(failure.message) };
          setSave(saveStateAfter(failure));
          if (isCommandError(failure) && failure.kind === 'conflict') {
            const error = failure;
            setConflict({
              error,
              retry: () => {
                setConflict(null);
                if (typeof error.currentVersion === 'number') version.current = error.currentVersion;
                return attempt();
              },
            });
          } else {
            setError(errorText(failure));
          }
          return false;
        });
      return attempt();
    },
    [serial],
  );

  const run = useCallback(
    (call: Call<BoqView>) =>
      execute(call, (next) => {
        version.current = next.version;
        stored.current.clear();
        setViewState(next);
      }),
    [execute],
  );

  const applyPatch = useCallback(
    async (patch: BoqPatch) => {
      version.current = patch.version;
      if (patch.reload) {
        await fetchView();
        return;
      }
      for (const id of patch.removed) stored.current.delete(id);
      for (const item of patch.items) if (stored.current.has(item.id)) stored.current.set(item.id, item);
      setViewState((v) => (v ? mergePatch(v, patch) : v));
    },
    [fetchView],
  );

  const runPatch = useCallback(
    (call: Call<BoqPatch>, explain?: Explain) => execute(call, applyPatch, explain),
    [execute, applyPatch],
  );

  const runRefsPatch = useCallback(
    (call: Call<BoqRefsPatch>) =>
      execute(call, (patch) => {
        version.current = patch.version;
        for (const [id, item] of stored.current) {
          const sort = patch.sorts[id];
          stored.current.set(id, { ...withRef(item, patch.refs), ...(sort === undefined ? {} : { sort }) });
        }
        setViewState((v) => (v ? mergeRefsPatch(v, patch) : v));
      }),
    [execute],
  );

  const runAdd = useCallback(
    async (call: Call<BoqPatch>, placeholder: ItemRow, afterId: number | null, adopt: (id: number) => (item: ItemRow) => ItemRow) => {
      setViewState((v) => (v ? { ...v, items: withPlaceholder(v, placeholder, afterId) } : v));
      let added: number | null = null;
      const done = await execute(call, (patch) => {
        version.current = patch.version;
        const known = new Set(shown.current?.items.map((i) => i.id));
        const item = patch.items.find((i) => !known.has(i.id)) ?? null;
        for (const id of patch.removed) stored.current.delete(id);
        for (const i of patch.items) if (stored.current.has(i.id)) stored.current.set(i.id, i);
        stored.current.delete(placeholder.id);
        const change = item ? adopt(item.id) : null;
        if (item) {
          added = item.id;
          stored.current.set(item.id, item);
        }
        setViewState((v) => {
          if (!v) return v;
          const merged = mergePatch({ ...v, items: v.items.filter((i) => i.id !== placeholder.id) }, patch);
          return change ? { ...merged, items: merged.items.map((i) => (i.id === added ? change(i) : i)) } : merged;
        });
      });
      if (!done) {
        stored.current.delete(placeholder.id);
        setViewState((v) => (v ? { ...v, items: v.items.filter((i) => i.id !== placeholder.id) } : v));
      }
      return added;
    },
    [execute],
  );

  const setView = useCallback((next: BoqView) => {
    version.current = next.version;
    stored.current.clear();
    setViewState(next);
  }, []);

  const editLocally = useCallback((itemId: number, change: (item: ItemRow) => ItemRow) => {
    const current = shown.current?.items.find((i) => i.id === itemId);
    if (current && !stored.current.has(itemId)) stored.current.set(itemId, current);
    setViewState((v) => (v ? { ...v, items: v.items.map((i) => (i.id === itemId ? change(i) : i)) } : v));
  }, []);

  const restoreItems = useCallback((itemIds: ReadonlySet<number>, reapply: (item: ItemRow) => ItemRow) => {
    setViewState((v) => {
      if (!v) return v;
      const items = v.items.map((i) => {
        const kept = itemIds.has(i.id) ? stored.current.get(i.id) : undefined;
        return kept ? reapply(kept) : i;
      });
      return { ...v, items };
    });
  }, []);

  const storedItem = useCallback(
    (itemId: number) => stored.current.get(itemId) ?? shown.current?.items.find((i) => i.id === itemId),
    [],
  );

  const updateView = useCallback((change: (view: BoqView) => BoqView) => {
    setViewState((v) => (v ? change(v) : v));
  }, []);

  const runRaw = useCallback(
    <T,>(call: Call<T>) =>
      serial(async (): Promise<CommandResult<T> | null> => (version.current === null ? null : call(version.current))),
    [serial],
  );

  const runRawPatch = useCallback(
    <T,>(call: Call<T>, patchOf: (data: T) => BoqPatch) =>
      serial(async (): Promise<CommandResult<T> | null> => {
        if (version.current === null) return null;
        const result = await call(version.current);
        if (result.status === 'ok') await applyPatch(patchOf(result.data));
        return result;
      }),
    [serial, applyPatch],
  );

  const dismissConflict = useCallback(() => setConflict(null), []);

  return {
    view,
    arriving,
    loading,
    error,
    save: pending && save.kind !== 'saving' ? { kind: 'saving' } : save,
    conflict,
    load,
    run,
    runPatch,
    runRefsPatch,
    runAdd,
    runRaw,
    runRawPatch,
    setView,
    updateView,
    editLocally,
    restoreItems,
    storedItem,
    setError,
    setPending,
    dismissConflict,
  };
}
