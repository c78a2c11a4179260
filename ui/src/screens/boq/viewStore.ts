// The view store of the BOQ and bills screens: the loaded BoqView with the
// version its next change sends, the commands that change it (run for those
// that answer a whole view, run-patch for those that answer a patch), the
// save indicator and the pending retry after a version conflict.
//
// It does not use useProjectData: the view carries its own version, a patch is
// merged rather than reloaded, and a conflict is offered as a retry.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { BoqPatch, BoqView, ItemRow } from '../../api/boq';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { isCommandError, type CommandError } from '../../api/types';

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

/** A patch merged into the view: removed items dropped, held items replaced in place, the rest taken whole. */
export function mergePatch(view: BoqView, patch: BoqPatch): BoqView {
  const removed = new Set(patch.removed);
  const fresh = new Map(patch.items.map((i) => [i.id, i]));
  const items =
    removed.size === 0 && fresh.size === 0
      ? view.items
      : view.items.filter((i) => !removed.has(i.id)).map((i) => fresh.get(i.id) ?? i);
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
  loading: boolean;
  error: string;
  save: SaveState;
  conflict: Conflict | null;
  load(): Promise<void>;
  run(call: Call<BoqView>): Promise<boolean>;
  runPatch(call: Call<BoqPatch>, explain?: Explain): Promise<boolean>;
  /** Runs a command in turn with the held version and hands back its answer untouched (null before the first load). */
  runRaw<T>(call: Call<T>): Promise<CommandResult<T> | null>;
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

export function useBoqView(projectId: number | null): BoqStore {
  const [view, setViewState] = useState<BoqView | null>(null);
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
    try {
      const loaded = unwrapResult(await api.loadBoq(id));
      if (project.current !== id) return;
      version.current = loaded.version;
      stored.current.clear();
      setViewState(loaded);
      setError('');
    } catch (e) {
      if (project.current === id) setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, []);

  const load = useCallback(() => serial(fetchView), [serial, fetchView]);

  useEffect(() => {
    setViewState(null);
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

  const runPatch = useCallback(
    (call: Call<BoqPatch>, explain?: Explain) =>
      execute(
        call,
        async (patch) => {
          version.current = patch.version;
          if (patch.reload) {
            await fetchView();
            return;
          }
          for (const id of patch.removed) stored.current.delete(id);
          for (const item of patch.items) if (stored.current.has(item.id)) stored.current.set(item.id, item);
          setViewState((v) => (v ? mergePatch(v, patch) : v));
        },
        explain,
      ),
    [execute, fetchView],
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

  const dismissConflict = useCallback(() => setConflict(null), []);

  return {
    view,
    loading,
    error,
    save: pending && save.kind !== 'saving' ? { kind: 'saving' } : save,
    conflict,
    load,
    run,
    runPatch,
    runRaw,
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
