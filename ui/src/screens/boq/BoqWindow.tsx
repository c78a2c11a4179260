// The BOQ workspace: one project's bill of quantities as an editable outline
// grid with filters, grouping and sorting, batched cell edits, paste, copy,
// undo, code assignment, saved layouts and the item and view dialogs.
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { BoqView, CellEdit, ItemRow } from '../../api/boq';
import { onCommand } from '../../api/bus';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import type { OpenProject, SelectedItem } from '../../app/projects';
import { ErrorText } from '../../components/ErrorText';
import { formatMoney, formatNumber, formatRate } from '../../components/decimalText';
import type { VirtualGridHandle } from '../../components/VirtualGrid';
import { BoqGrid } from './BoqGrid';
import { BoqStatusBar } from './BoqStatusBar';
import { copyText, looksLikeRows, parsePastedRows, toImportRow, type PastedRow } from './clipboard';
import { AssignCodesDialog } from './AssignCodesDialog';
import { cellEditFor, columnCatalogue, NO_EXTRAS, withLocalEdit, type Extras } from './columns';
import { ConflictDialog } from '../../app/ConflictDialog';
import { EditQueue } from '../../components/editQueue';
import { failedEditMessage } from './editErrors';
import { basisLabel } from '../../subsystems/boq/boqLabels';
import {
  DeleteItemsDialog,
  EMPTY_MEMORY,
  FindReplaceDialog,
  GlobalChangeDialog,
  NoBillsDialog,
  PasteDialog,
  RenumberDialog,
  type DialogMemory,
} from './EditDialogs';
import { LayoutsDialog, UNREADABLE_LAYOUT } from './LayoutsDialog';
import { buildRows, collapseAllKeys, firstRows, predefinedLabel } from './rows';
import { LAYOUT_KEY, readSettings, settingsJson, type BoqSettings } from './settings';
import { SaveIndicator, useFrameSaveStatus } from '../../app/SaveIndicator';
import { hasUndoStep, useBoqView, type BoqStore } from '../../app/boqViewStore';
import type { ViewStart } from '../../app/firstItems';
import { StatusStrip } from './workbook/StatusStrip';
import { useWorkbook } from './workbook/useWorkbook';
import { ColumnsDialog, DuplicatesDialog, FiltersDialog, GoToDialog, GroupSortDialog } from './ViewDialogs';
import './boq.css';

type Shown =
  | { kind: 'columns' | 'groupSort' | 'filters' | 'duplicates' | 'goto' | 'globalChange' | 'findReplace' | 'noBills' | 'assignCodes' | 'layouts' }
  | { kind: 'renumber'; billId?: number }
  | { kind: 'paste'; rows: PastedRow[] }
  | { kind: 'delete' }
  | null;

const SETTINGS_DELAY_MS = 500;

function isTextTarget(node: EventTarget | Element | null): boolean {
  return node instanceof HTMLElement && (node.isContentEditable || !!node.closest('input, textarea, select'));
}

export function BoqWindow() {
  const { openProjects } = useApp();
  if (openProjects.length === 0) return <p className="window-note">Open a project from Projects (EPS) to see its BOQ.</p>;
  if (openProjects.length > 1) return <p className="window-note">The BOQ workspace edits one project at a time. Open a single project.</p>;
  return <BoqScreen key={openProjects[0].id} project={openProjects[0]} />;
}

/**
 * The project's code types, user-defined fields and resources for the grid's
 * columns, editors, groups and rules; a list that fails keeps what was loaded
 * and its text goes to the banner.
 */
function useExtras(projectId: number, showError: (text: string) => void): [Extras, () => Promise<void>] {
  const [extras, setExtras] = useState<Extras>(NO_EXTRAS);
  const showRef = useRef(showError);
  showRef.current = showError;
  const load = useCallback(async () => {
    const [types, udfs, resources] = await Promise.all([api.listCodeTypes(projectId), api.listUdfs(projectId), api.listResources(projectId)]);
    for (const r of [types, udfs, resources]) if (r.status === 'error') showRef.current(errorText(r.error));
    setExtras((e) => ({
      codeTypes: types.status === 'ok' ? types.data : e.codeTypes,
      udfs: udfs.status === 'ok' ? udfs.data : e.udfs,
      resources: resources.status === 'ok' ? resources.data : e.resources,
    }));
  }, [projectId]);
  useEffect(() => {
    load().catch((e) => showRef.current(errorText(e)));
  }, [load]);
  const reload = useCallback(() => load().catch((e) => showRef.current(errorText(e))), [load]);
  return [extras, reload];
}

/** The view settings, read once when the screen opens and written 500 ms after each change. */
function useLayoutSettings(): [BoqSettings | null, (change: Partial<BoqSettings>) => void] {
  const [settings, setSettings] = useState<BoqSettings | null>(null);
  useEffect(() => {
    let live = true;
    api.getUserSettings().then(
      (r) => live && setSettings(readSettings(r.status === 'ok' ? r.data[LAYOUT_KEY] : undefined)),
      () => live && setSettings(readSettings(undefined)),
    );
    return () => {
      live = false;
    };
  }, []);
  const unsaved = useRef<BoqSettings | null>(null);
  const write = (s: BoqSettings) => {
    unsaved.current = null;
    api.setUserSetting(LAYOUT_KEY, settingsJson(s)).catch(() => {});
  };
  useEffect(() => {
    if (!settings) return;
    unsaved.current = settings;
    const timer = setTimeout(() => write(settings), SETTINGS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [settings]);
  // A change still waiting when the screen closes is written then.
  useEffect(
    () => () => {
      if (unsaved.current) write(unsaved.current);
    },
    [],
  );
  const change = useCallback((c: Partial<BoqSettings>) => setSettings((s) => (s ? { ...s, ...c } : s)), []);
  return [settings, change];
}

function toSelected(item: ItemRow): SelectedItem {
  return {
    boqId: item.ref,
    unit: item.unit,
    qty: formatNumber(item.qty),
    rate: formatRate(item.rate),
    amount: formatMoney(item.amount),
    valuationBasis: item.basis === null ? null : basisLabel(item.basis),
    section: item.section,
    activityCode: item.activityCode,
    description: item.description,
    remarks: item.remarks,
    fields: Object.entries(item.udf).map(([id, value]) => ({ id: Number(id), value })),
    codes: Object.entries(item.codes).map(([typeId, valueId]) => ({ typeId: Number(typeId), valueId })),
  };
}

/** The view as far as it has come: its first items, with no totals, duplicates or steps to undo yet. */
function arrivingView(start: ViewStart): BoqView {
  return { ...start, totals: { original: '0.00', variations: '0.00', revised: '0.00', fromBaseline: false }, duplicates: {}, canUndo: false, canRedo: false };
}

function BoqScreen({ project }: { project: OpenProject }) {
  const { canWrite, setSelectedItem } = useApp();
  const writable = canWrite('boq');
  const store = useBoqView(project.id, { firstItems: true });
  useFrameSaveStatus(store.save);
  const [settings, changeSettings] = useLayoutSettings();
  const arriving = useMemo(() => (store.arriving ? arrivingView(store.arriving) : null), [store.arriving]);
  if (store.error && !store.view) return <ErrorText text={store.error} />;
  const view = store.view ?? arriving;
  if (!view || !settings) return <p className="window-note">Loading BOQ…</p>;
  return (
    <BoqWorkspace
      project={project}
      store={store}
      view={view}
      arriving={!store.view}
      settings={settings}
      changeSettings={changeSettings}
      writable={writable}
      setSelectedItem={setSelectedItem}
    />
  );
}

interface WorkspaceProps {
  project: OpenProject;
  store: BoqStore;
  view: BoqView;
  /** Only the view's first items have come: they are shown, and nothing changes the view until the rest is in. */
  arriving: boolean;
  settings: BoqSettings;
  changeSettings: (change: Partial<BoqSettings>) => void;
  writable: boolean;
  setSelectedItem: (item: SelectedItem | null) => void;
}

function BoqWorkspace({ project, store, view, arriving, settings, changeSettings, writable: mayWrite, setSelectedItem }: WorkspaceProps) {
  const pid = project.id;
  const writable = mayWrite && !arriving;
  const [extras, reloadExtras] = useExtras(pid, store.setError);
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const [selection, setSelection] = useState<string[]>([]);
  const [shown, setShown] = useState<Shown>(null);
  const [memory, setMemory] = useState<DialogMemory>(EMPTY_MEMORY);
  const root = useRef<HTMLDivElement>(null);
  const grid = useRef<VirtualGridHandle>(null);
  const searchBox = useRef<HTMLInputElement>(null);

  const catalogue = useMemo(() => columnCatalogue(extras), [extras]);
  const columns = useMemo(() => {
    const list = settings.visible.map((id) => catalogue.find((c) => c.id === id)).filter((c) => c !== undefined);
    const ref = list.find((c) => c.id === 'ref');
    return ref ? [ref, ...list.filter((c) => c !== ref)] : list;
  }, [settings.visible, catalogue]);

  const itemsById = useMemo(() => new Map(view.items.map((i) => [i.id, i])), [view.items]);
  const rows = useMemo(
    () => (arriving ? firstRows : buildRows)({ items: view.items, bills: view.bills, duplicates: view.duplicates, settings, search: deferredSearch, collapsed, extras }),
    [arriving, view.items, view.bills, view.duplicates, settings, deferredSearch, collapsed, extras],
  );
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  const selected = useMemo(() => new Set(selection), [selection]);
  const selectedItems = useMemo(
    () => selection.flatMap((key) => (key.startsWith('i') ? [itemsById.get(Number(key.slice(1)))] : [])).filter((i): i is ItemRow => i !== undefined),
    [selection, itemsById],
  );
  const single = selectedItems.length === 1 ? selectedItems[0] : null;

  // A selected bill row: "+ Item" and paste add to that bill.
  const selectedBill = useMemo(() => {
    for (const key of selection) {
      const row = key.startsWith('g') ? rows.find((r) => r.id === key) : undefined;
      if (row?.kind === 'group' && row.billId !== undefined) return view.bills.find((b) => b.id === row.billId) ?? null;
    }
    return null;
  }, [selection, rows, view.bills]);

  // The selection keeps only live items and bill rows; its first item is the frame's selected item.
  useEffect(() => {
    setSelection((keys) => {
      const kept = keys.filter((k) => (k.startsWith('g') ? rowsRef.current.some((r) => r.id === k) : itemsById.has(Number(k.slice(1)))));
      return kept.length === keys.length ? keys : kept;
    });
  }, [itemsById]);
  const firstSelected = selectedItems[0] ?? null;
  useEffect(() => {
    setSelectedItem(firstSelected ? toSelected(firstSelected) : null);
  }, [firstSelected, setSelectedItem]);
  useEffect(() => () => setSelectedItem(null), [setSelectedItem]);

  // Cell edits wait in the queue and go out together; the timer outlives the screen.
  const runPatchRef = useRef(store.runPatch);
  runPatchRef.current = store.runPatch;
  // A refused batch shows its items as stored again (with the edits still waiting on top)
  // and its message names the item it is about.
  const storeRef = useRef(store);
  storeRef.current = store;
  const sendEdits = async (edits: CellEdit[]) => {
    const s = storeRef.current;
    const explain = (message: string) =>
      failedEditMessage(message, edits, s.storedItem, (id) => {
        const at = rowsRef.current.findIndex((r) => r.id === `i${id}`);
        return at >= 0 ? at + 1 : undefined;
      });
    const ok = await s.runPatch((v) => api.editBoqCells(pid, v, edits), explain);
    if (ok) return;
    const ids = new Set(edits.map((e) => e.itemId));
    storeRef.current.restoreItems(ids, (item) =>
      queue.waiting.reduce((i, e) => (e.itemId === i.id ? withLocalEdit(i, e.field, e.value ?? '') : i), item),
    );
  };
  const [queue] = useState(() => new EditQueue((edits) => void sendEdits(edits)));
  useEffect(() => queue.subscribe((count) => store.setPending(count > 0)), [queue, store.setPending]);

  // An added item shows at once under a negative id; edits made in it wait
  // until the core gives it its id, and its grid row keeps its first key.
  const nextPlaceholder = useRef(-1);
  const heldEdits = useRef(new Map<number, CellEdit[]>());
  const storedIds = useRef(new Map<number, number>());
  const firstKeys = useRef(new Map<string, string>());
  const keyAlias = useCallback((key: string) => firstKeys.current.get(key), []);
  const storedId = (id: number | null) => (id !== null && id < 0 ? (storedIds.current.get(id) ?? id) : id);

  const commit = (itemId: number, field: string, value: string) => {
    const item = itemsById.get(itemId);
    const edit = writable && item ? cellEditFor(item, field, value) : null;
    if (!edit) return;
    const held = heldEdits.current.get(itemId);
    if (held) held.push(edit);
    else queue.push(edit);
    store.editLocally(itemId, (i) => withLocalEdit(i, field, value));
  };

  // After an item is added the new one is selected and the cursor put on it,
  // before the next key arrives.
  const focusItem = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (focusItem.current === null) return;
    const index = rows.findIndex((r) => r.id === `i${focusItem.current}`);
    if (index < 0) return;
    focusItem.current = null;
    grid.current?.scrollToRow(index, 0);
    grid.current?.focus();
  }, [rows]);

  const [status, setStatus] = useState('');
  const workbook = useWorkbook({ projectId: pid, code: project.code, bills: view.bills, writable, store, flush: () => queue.flush(), setStatus });

  const billFor = () => (single ? view.bills.find((b) => b.id === single.billId) : (selectedBill ?? view.bills[0])) ?? null;

  const act = {
    addItem: (sub: boolean) => {
      if (!writable) return;
      if (sub && !single) return;
      const bill = sub ? view.bills.find((b) => b.id === single!.billId) : billFor();
      if (!bill) {
        setShown({ kind: 'noBills' });
        return;
      }
      queue.flush();
      const placeholderId = nextPlaceholder.current--;
      const afterId = sub ? null : (single?.id ?? null);
      const parentId = sub ? single!.id : (single?.parentId ?? null);
      const placeholder: ItemRow = {
        id: placeholderId,
        billId: bill.id,
        parentId,
        section: '',
        ref: '',
        description: '',
        unit: '',
        qty: '0',
        rate: '0',
        amount: '0.00',
        budget: null,
        basis: null,
        feePct: null,
        variationId: null,
        resourceId: null,
        activityCode: '',
        remarks: '',
        sort: 0,
        isSummary: false,
        codes: {},
        udf: {},
      };
      heldEdits.current.set(placeholderId, []);
      focusItem.current = placeholderId;
      setSelection([`i${placeholderId}`]);
      const adopt = (id: number) => {
        storedIds.current.set(placeholderId, id);
        firstKeys.current.set(`i${id}`, `i${placeholderId}`);
        const edits = heldEdits.current.get(placeholderId) ?? [];
        heldEdits.current.delete(placeholderId);
        for (const edit of edits) queue.push({ ...edit, itemId: id });
        setSelection((keys) => keys.map((k) => (k === `i${placeholderId}` ? `i${id}` : k)));
        return (item: ItemRow) => edits.reduce((i, e) => withLocalEdit(i, e.field, e.value ?? ''), item);
      };
      void store
        .runAdd(
          (v) =>
            api.addBoqItem(pid, v, {
              billId: bill.id,
              afterId: storedId(afterId),
              parentId: storedId(parentId),
              ref: '',
              description: '',
              unit: '',
              qty: '0',
              rate: '0',
              isSummary: false,
            }),
          placeholder,
          afterId,
          adopt,
        )
        .then((id) => {
          if (id === null) heldEdits.current.delete(placeholderId);
        });
    },
    remove: () => writable && selectedItems.length > 0 && selectedItems.every((i) => i.id > 0) && setShown({ kind: 'delete' }),
    move: (direction: number) => {
      if (!writable || !single || single.id < 0) return;
      queue.flush();
      void store.runPatch((v) => api.moveBoqItem(pid, v, single.id, direction));
    },
    indent: (indent: boolean) => {
      if (!writable || !single || single.id < 0 || (!indent && single.parentId === null)) return;
      queue.flush();
      void store.runPatch((v) => api.indentBoqItem(pid, v, single.id, indent));
    },
    undo: (redo: boolean) => {
      // An edit on its way counts as a step to undo: its answer brings the view's flags.
      const unsent = queue.waiting.length + (store.save.kind === 'saving' ? 1 : 0);
      if (!writable || !hasUndoStep(view, redo, unsent)) return;
      queue.flush();
      void store.runPatch((v) => api.undoBoq(pid, v, redo));
    },
    find: () => {
      searchBox.current?.focus();
      searchBox.current?.select();
    },
    expandAll: () => setCollapsed(new Set()),
    collapseAll: () =>
      !arriving &&
      setCollapsed(collapseAllKeys({ items: view.items, bills: view.bills, duplicates: view.duplicates, settings, search: deferredSearch, extras })),
    decimals: (by: number) => changeSettings({ decimals: Math.max(0, Math.min(6, settings.decimals + by)) }),
    selectAll: () => !arriving && setSelection(rows.filter((r) => r.kind === 'item').map((r) => r.id)),
    refresh: () => {
      void store.load();
      void reloadExtras();
    },
    import: workbook.startImport,
    exportBoq: workbook.exportBoq,
    importUpdates: workbook.importUpdates,
  };

  const toggle = (key: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  // Menu and command-line words of this screen.
  const latest = useRef({ act, writable, setShown });
  latest.current = { act, writable, setShown };
  useEffect(
    () =>
      onCommand((name) => {
        const { act: a, writable: w, setShown: show } = latest.current;
        const edit = (kind: 'globalChange' | 'findReplace') => w && show({ kind });
        switch (name) {
          case 'undo':
            return a.undo(false);
          case 'redo':
            return a.undo(true);
          case 'refresh':
            return a.refresh();
          case 'boq:addItem':
            return a.addItem(false);
          case 'boq:delete':
            return a.remove();
          case 'boq:moveUp':
            return a.move(-1);
          case 'boq:moveDown':
            return a.move(1);
          case 'boq:selectAll':
            return a.selectAll();
          case 'boq:clearSelection':
            return setSelection([]);
          case 'boq:globalChange':
            return edit('globalChange');
          case 'boq:findReplace':
            return edit('findReplace');
          case 'boq:renumber':
            return w && show({ kind: 'renumber' });
          case 'boq:assignCodes':
            return w && show({ kind: 'assignCodes' });
          case 'boq:layouts':
            return show({ kind: 'layouts' });
          case 'boq:duplicates':
            return show({ kind: 'duplicates' });
          case 'boq:find':
            return a.find();
          case 'boq:goto':
            return show({ kind: 'goto' });
          case 'boq:columns':
            return show({ kind: 'columns' });
          case 'boq:filters':
            return show({ kind: 'filters' });
          case 'boq:groupSort':
            return show({ kind: 'groupSort' });
          case 'boq:expandAll':
            return a.expandAll();
          case 'boq:collapseAll':
            return a.collapseAll();
          case 'boq:decimalsUp':
            return a.decimals(1);
          case 'boq:decimalsDown':
            return a.decimals(-1);
          case 'boq:import':
            return a.import();
          case 'boq:export':
            return a.exportBoq(false);
          case 'boq:exportEditing':
            return a.exportBoq(true);
          case 'boq:importUpdates':
            return a.importUpdates();
        }
      }, 'boq'),
    [],
  );

  // Copy of selected items and paste of spreadsheet rows, outside text boxes.
  const clip = useRef({ selectedItems, writable, shown });
  clip.current = { selectedItems, writable, shown };
  useEffect(() => {
    const ours = () => {
      const active = document.activeElement;
      return !isTextTarget(active) && (active === document.body || !!root.current?.contains(active));
    };
    const onCopy = (event: ClipboardEvent) => {
      const { selectedItems: items } = clip.current;
      if (items.length === 0 || !ours() || !event.clipboardData) return;
      event.preventDefault();
      event.clipboardData.setData('text/plain', copyText(items));
    };
    const onPaste = (event: ClipboardEvent) => {
      const { writable: w, shown: open } = clip.current;
      if (!w || open || !ours() || !event.clipboardData) return;
      const text = event.clipboardData.getData('text/plain');
      if (!looksLikeRows(text)) return;
      const pasted = parsePastedRows(text);
      if (pasted.length === 0) return;
      event.preventDefault();
      setShown({ kind: 'paste', rows: pasted });
    };
    document.addEventListener('copy', onCopy);
    document.addEventListener('paste', onPaste);
    return () => {
      document.removeEventListener('copy', onCopy);
      document.removeEventListener('paste', onPaste);
    };
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const ctrl = event.ctrlKey || event.metaKey;
    if (!ctrl || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === 'f') {
      event.preventDefault();
      act.find();
      return;
    }
    if (isTextTarget(event.target)) return;
    if (key === 'z' || key === 'y') {
      event.preventDefault();
      act.undo(key === 'y' || event.shiftKey);
    }
  };

  const goTo = (item: ItemRow) => {
    setSearch('');
    setShown(null);
    setTimeout(() => {
      const index = rowsRef.current.findIndex((r) => r.id === `i${item.id}`);
      if (index < 0) return;
      grid.current?.scrollToRow(index);
      setSelection([`i${item.id}`]);
      grid.current?.focus();
    }, 50);
  };

  const filtered = settings.predefined !== null || (settings.filter !== null && settings.filter.rules.length > 0);
  const filterLabel = settings.predefined ? `Filters: ${predefinedLabel(settings.predefined)}` : filtered ? 'Filters: Custom filter' : 'Filters';
  const dupCount = Object.keys(view.duplicates).length;
  const empty = arriving
    ? 'Loading BOQ…'
    : view.items.length > 0
      ? 'No items match the filter.'
      : writable
        ? 'No items yet. Use + Item, paste rows from Excel, or File → Import BOQ.'
        : 'No items.';
  const targets = selectedItems.length > 0 ? selectedItems : rows.flatMap((r) => (r.kind === 'item' ? [r.item] : []));

  return (
    <div className="boq-screen" ref={root} onKeyDown={onKeyDown}>
      <div className="boq-toolbar" role="toolbar" aria-label="BOQ">
        {mayWrite && (
          <div className="boq-tool-group">
            <button type="button" className="btn btn-primary" title="Add item after the selected one" disabled={!writable} onClick={() => act.addItem(false)}>
              + Item
            </button>
            <button type="button" className="btn" title="Add a sub-item under the selected item" disabled={!writable || !single} onClick={() => act.addItem(true)}>
              + Sub-item
            </button>
            <button type="button" className="btn" disabled={!writable || selectedItems.length === 0} onClick={act.remove}>
              Delete
            </button>
            <span className="boq-tool-sep" />
            <button type="button" className="btn boq-icon" aria-label="Move up" title="Move up" disabled={!writable || !single} onClick={() => act.move(-1)}>
              ↑
            </button>
            <button type="button" className="btn boq-icon" aria-label="Move down" title="Move down" disabled={!writable || !single} onClick={() => act.move(1)}>
              ↓
            </button>
            <button type="button" className="btn" title="Make a sub-item of the item above" disabled={!writable || !single} onClick={() => act.indent(true)}>
              → Indent
            </button>
            <button type="button" className="btn" title="Move back to the parent's level" disabled={!writable || !single || single.parentId === null} onClick={() => act.indent(false)}>
              ← Outdent
            </button>
            <span className="boq-tool-sep" />
            <button type="button" className="btn boq-icon" aria-label="Undo" title="Undo (Ctrl+Z)" disabled={!view.canUndo} onClick={() => act.undo(false)}>
              ↶
            </button>
            <button type="button" className="btn boq-icon" aria-label="Redo" title="Redo (Ctrl+Y)" disabled={!view.canRedo} onClick={() => act.undo(true)}>
              ↷
            </button>
          </div>
        )}
        <span className="toolbar-spacer" />
        <SaveIndicator state={store.save} />
      </div>
      <div className="boq-toolbar boq-viewbar" role="toolbar" aria-label="BOQ view">
        <button type="button" className="btn btn-small" onClick={() => setShown({ kind: 'columns' })}>
          Columns
        </button>
        <button type="button" className={filtered ? 'btn btn-small is-filtered' : 'btn btn-small'} onClick={() => setShown({ kind: 'filters' })}>
          {filterLabel}
        </button>
        <button type="button" className="btn btn-small" onClick={() => setShown({ kind: 'groupSort' })}>
          Group &amp; sort
        </button>
        <input
          ref={searchBox}
          type="search"
          className="boq-search"
          placeholder="Find (Ctrl+F)"
          aria-label="Find in BOQ"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              setSearch('');
            } else if (e.key === 'ArrowDown' || e.key === 'Enter') {
              e.preventDefault();
              grid.current?.focus();
            }
          }}
        />
        {dupCount > 0 && (
          <button type="button" className="boq-dup-link" onClick={() => setShown({ kind: 'duplicates' })}>
            {dupCount} duplicate BOQ ID{dupCount === 1 ? '' : 's'}
          </button>
        )}
        <span className="toolbar-spacer" />
        <button type="button" className="btn btn-small" onClick={() => setShown({ kind: 'layouts' })}>
          Layouts
        </button>
        <button type="button" className="btn btn-small" onClick={() => act.exportBoq(false)}>
          Export to Excel
        </button>
      </div>
      <StatusStrip text={status} onDismiss={() => setStatus('')} />
      {store.error && (
        <div className="boq-banner" role="alert">
          <span>{store.error}</span>
          <button type="button" className="btn btn-small" aria-label="Dismiss" onClick={() => store.setError('')}>
            ✕
          </button>
        </div>
      )}
      <BoqGrid
        ref={grid}
        rows={rows}
        columns={columns}
        widths={settings.widths}
        bills={view.bills}
        extras={extras}
        decimals={settings.decimals}
        writable={writable}
        selected={selected}
        collapsed={collapsed}
        empty={empty}
        note={view.items.length === 0 ? empty : undefined}
        onSelectionChange={setSelection}
        keyAlias={keyAlias}
        onToggle={toggle}
        onCommit={commit}
        onResizeColumn={(id, width) => changeSettings({ widths: { ...settings.widths, [id]: width } })}
        onMoveColumn={(id, toIndex) => {
          const order = columns.map((c) => c.id).filter((c) => c !== id);
          order.splice(Math.max(1, toIndex), 0, id);
          changeSettings({ visible: order });
        }}
      />
      <BoqStatusBar view={view} arriving={arriving} decimals={settings.decimals} onDecimals={act.decimals} />

      {shown?.kind === 'columns' && <ColumnsDialog catalogue={catalogue} visible={settings.visible} onApply={(visible) => changeSettings({ visible })} onClose={() => setShown(null)} />}
      {shown?.kind === 'groupSort' && <GroupSortDialog settings={settings} catalogue={catalogue} extras={extras} onApply={changeSettings} onClose={() => setShown(null)} />}
      {shown?.kind === 'filters' && <FiltersDialog settings={settings} catalogue={catalogue} extras={extras} onApply={changeSettings} onClose={() => setShown(null)} />}
      {shown?.kind === 'duplicates' && (
        <DuplicatesDialog duplicates={view.duplicates} writable={writable} onRenumber={() => setShown({ kind: 'renumber' })} onClose={() => setShown(null)} />
      )}
      {shown?.kind === 'goto' && <GoToDialog view={view} onGo={goTo} onClose={() => setShown(null)} />}
      {shown?.kind === 'renumber' && (
        <RenumberDialog
          view={view}
          initialBill={shown.billId ?? single?.billId}
          onRenumber={(billId) => {
            queue.flush();
            return store.runRefsPatch((v) => api.renumberBill(pid, v, billId));
          }}
          onClose={() => setShown(null)}
        />
      )}
      {shown?.kind === 'paste' && (
        <PasteDialog
          rows={shown.rows}
          bill={billFor()}
          onAdd={() => {
            const bill = billFor();
            if (!bill) return Promise.resolve(false);
            queue.flush();
            return store.run((v) => api.appendBoqRows(pid, v, bill.id, shown.rows.map(toImportRow)));
          }}
          onClose={() => setShown(null)}
        />
      )}
      {shown?.kind === 'globalChange' && (
        <GlobalChangeDialog
          catalogue={catalogue}
          targets={targets.length}
          memory={memory}
          onMemory={(m) => setMemory((x) => ({ ...x, ...m }))}
          onChange={(field, value) => {
            queue.flush();
            return store.runPatch((v) => api.editBoqCells(pid, v, targets.map((i) => ({ itemId: i.id, field, value }))));
          }}
          onClose={() => setShown(null)}
        />
      )}
      {shown?.kind === 'findReplace' && (
        <FindReplaceDialog
          selectedIds={selectedItems.map((i) => i.id)}
          memory={memory}
          onMemory={(m) => setMemory((x) => ({ ...x, ...m }))}
          replace={async (request) => {
            queue.flush();
            const result = await store.runRawPatch((v) => api.findReplaceBoq(pid, v, request), (data) => data.patch);
            if (!result) return { status: 'error', error: { kind: 'invalid', message: 'The BOQ is not loaded yet.' } };
            return result;
          }}
          onClose={() => setShown(null)}
        />
      )}
      {shown?.kind === 'delete' && (
        <DeleteItemsDialog
          count={selectedItems.length}
          withSubItems={selectedItems.some((i) => i.isSummary)}
          loadHeld={() => api.certificatesHoldingItems(pid, selectedItems.map((i) => i.id))}
          onDelete={() => {
            const ids = selectedItems.map((i) => i.id);
            queue.flush();
            return store.runPatch((v) => api.deleteBoqItems(pid, v, ids));
          }}
          onClose={() => setShown(null)}
        />
      )}
      {shown?.kind === 'noBills' && <NoBillsDialog onClose={() => setShown(null)} />}
      {shown?.kind === 'assignCodes' && (
        <AssignCodesDialog
          projectId={pid}
          selectedCount={selectedItems.length}
          onAssign={async (typeId, valueId) => {
            await reloadExtras();
            const edits = selectedItems.map((i) => ({ itemId: i.id, field: `code:${typeId}`, value: valueId === null ? null : String(valueId) }));
            queue.flush();
            return store.runPatch((v) => api.editBoqCells(pid, v, edits));
          }}
          onClose={() => {
            setShown(null);
            void reloadExtras();
          }}
        />
      )}
      {shown?.kind === 'layouts' && (
        <LayoutsDialog
          projectId={pid}
          settings={settings}
          writable={writable}
          onOpen={(next) => changeSettings(next)}
          onUnreadable={() => store.setError(UNREADABLE_LAYOUT)}
          onClose={() => setShown(null)}
        />
      )}
      {workbook.dialogs}
      <ConflictDialog store={store} />
    </div>
  );
}
