// The spreadsheet grid of the editing screens: only the rows in view are
// drawn, so tens of thousands of rows scroll and refilter without delay.
// Keyboard first: arrows (Shift extends the selection), Home/End, Page keys,
// Tab, F2 or typing to edit, Enter to move down (after an edit too), Escape to
// cancel. The first column can be pinned; columns resize and move by drag.
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import './VirtualGrid.css';
import { titleWhenClipped } from './clipped';
import { fitColumns } from './fitColumns';

export interface GridColumn {
  id: string;
  label: string;
  width: number;
  align?: 'left' | 'right';
  /** Stays at the left while the grid scrolls sideways (first column only). */
  pinned?: boolean;
  /** At least `width`, wider when a row's text needs it (a figure shows whole); needs the grid's `cellText`. */
  fit?: boolean;
}

export type Move = 'down' | 'up' | 'right' | 'left' | 'stay';

export interface EditorProps<Row> {
  row: Row;
  column: GridColumn;
  /** The typed character that started the edit, or null (F2, double click). */
  seed: string | null;
  /** The cell's place on the screen, for editors that open a pop-up. */
  cellRect: () => DOMRect | null;
  /** Ends the edit: a value to commit (null cancels), then where the cursor goes. */
  finish: (value: string | null, move: Move) => void;
}

export interface VirtualGridHandle {
  /** Puts the cursor on the row (and column, when given) and scrolls it to the middle of the grid. */
  scrollToRow(index: number, column?: number): void;
  focus(): void;
}

export interface VirtualGridProps<Row> {
  label: string;
  columns: GridColumn[];
  rows: Row[];
  rowKey: (row: Row) => string;
  /**
   * The key a row was first drawn under, when it has had another since (a new
   * row that got its stored id): the row and an edit open in it carry on.
   */
  keyAlias?: (key: string) => string | undefined;
  rowHeight?: number;
  renderCell: (row: Row, column: GridColumn) => ReactNode;
  /** The text a cell shows, for the columns sized to their content. */
  cellText?: (row: Row, column: GridColumn) => string;
  rowClassName?: (row: Row) => string;
  /** Rows that may be selected (the others are passed over by selection). */
  isSelectable?: (row: Row) => boolean;
  selected: ReadonlySet<string>;
  /** The new selection, the first chosen key first. */
  onSelectionChange: (keys: string[]) => void;
  canEdit?: (row: Row, column: GridColumn) => boolean;
  renderEditor?: (props: EditorProps<Row>) => ReactNode;
  onCommit?: (row: Row, column: GridColumn, value: string) => void;
  /** Keys seen first by the screen; a handled key calls preventDefault. */
  onKeyDown?: (event: React.KeyboardEvent, row: Row | undefined, column: GridColumn | undefined) => void;
  onResizeColumn?: (id: string, width: number) => void;
  onMoveColumn?: (id: string, toIndex: number) => void;
  empty?: ReactNode;
  /** A line shown under the rows when there are rows. */
  note?: ReactNode;
}

interface Cursor {
  row: number;
  col: number;
}

const MIN_WIDTH = 48;
const OVERSCAN = 8;

function VirtualGridInner<Row>(props: VirtualGridProps<Row>, ref: React.ForwardedRef<VirtualGridHandle>) {
  const { label, rows, rowKey, rowHeight = 30, renderCell, rowClassName, selected, onSelectionChange, canEdit, renderEditor, onCommit } = props;
  const isSelectable = props.isSelectable ?? (() => true);
  const keyAlias = props.keyAlias;
  // The identity of a row for drawing and editing: the first key it had.
  const drawKey = useCallback((r: Row) => {
    const key = rowKey(r);
    return keyAlias?.(key) ?? key;
  }, [rowKey, keyAlias]);
  const base = useId().replace(/:/g, '');
  const outer = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const [cursor, setCursor] = useState<Cursor>({ row: 0, col: 0 });
  const [editing, setEditing] = useState<{ key: string; col: string; seed: string | null } | null>(null);
  const anchor = useRef<number | null>(null);
  const dragging = useRef<string | null>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);

  // The font the cells are drawn in, once the grid is laid out and its fonts are in.
  const [font, setFont] = useState<string | null>(null);
  useLayoutEffect(() => {
    let live = true;
    const read = () => {
      const node = scroller.current;
      if (!live || !node) return;
      const style = getComputedStyle(node);
      setFont(`700 ${style.fontSize} ${style.fontFamily}`);
    };
    read();
    void document.fonts?.ready.then(read);
    return () => {
      live = false;
    };
  }, []);
  const header = rowHeight + 4;
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN);

  // Fitted columns are as wide as the widest text of the rows drawn so far:
  // they widen as wider figures scroll in and keep that width until the
  // columns are given anew, so a long list costs only its drawn rows.
  const { cellText, columns: declared } = props;
  const fitted = useRef<{ declared: GridColumn[]; widths: Map<string, number>; shown: GridColumn[]; context?: CanvasRenderingContext2D | null }>({
    declared,
    widths: new Map(),
    shown: declared,
  });
  const columns = useMemo(() => {
    let state = fitted.current;
    if (state.declared !== declared) state = fitted.current = { declared, widths: new Map(), shown: declared, context: state.context };
    if (!font || !cellText || !declared.some((c) => c.fit)) return declared;
    if (state.context === undefined) state.context = document.createElement('canvas').getContext?.('2d') ?? null;
    const context = state.context;
    if (context) context.font = font;
    // A cell's padding and border, and a pixel either side to spare.
    const measured = fitColumns(declared, rows.slice(first, last), cellText, (text) => (context ? context.measureText(text).width : null), 19);
    let changed = state.shown.length !== declared.length;
    const shown = declared.map((c, i) => {
      const width = Math.max(measured[i].width, state.widths.get(c.id) ?? 0);
      state.widths.set(c.id, width);
      if (state.shown[i]?.width !== width) changed = true;
      return width === c.width ? c : { ...c, width };
    });
    if (changed) state.shown = shown;
    return state.shown;
  }, [declared, rows, first, last, cellText, font]);

  const total = useMemo(() => columns.reduce((s, c) => s + c.width, 0), [columns]);
  const lefts = useMemo(() => {
    const out: number[] = [];
    let x = 0;
    for (const c of columns) {
      out.push(x);
      x += c.width;
    }
    return out;
  }, [columns]);

  const row = Math.min(cursor.row, Math.max(0, rows.length - 1));
  const col = Math.min(cursor.col, Math.max(0, columns.length - 1));
  const activeRow = rows[row] as Row | undefined;
  const activeColumn = columns[col] as GridColumn | undefined;

  useLayoutEffect(() => {
    const node = scroller.current;
    if (!node) return;
    const measure = () => setHeight(node.clientHeight || 600);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  const frame = useRef<number | null>(null);
  const onScroll = () => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (scroller.current) setScrollTop(scroller.current.scrollTop);
    });
  };
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);


  const revealRow = useCallback(
    (index: number, center = false) => {
      const node = scroller.current;
      if (!node) return;
      const top = index * rowHeight;
      const view = node.clientHeight - header;
      if (center) node.scrollTop = Math.max(0, top - view / 2 + rowHeight / 2);
      else if (top < node.scrollTop) node.scrollTop = top;
      else if (top + rowHeight > node.scrollTop + view) node.scrollTop = top + rowHeight - view;
      setScrollTop(node.scrollTop);
    },
    [rowHeight, header],
  );

  const pinnedWidth = columns[0]?.pinned ? columns[0].width : 0;
  const revealColumn = (index: number) => {
    const node = scroller.current;
    if (!node || columns[index]?.pinned) return;
    const left = lefts[index];
    const right = left + columns[index].width;
    if (left - pinnedWidth < node.scrollLeft) node.scrollLeft = Math.max(0, left - pinnedWidth);
    else if (right > node.scrollLeft + node.clientWidth) node.scrollLeft = right - node.clientWidth;
  };

  useImperativeHandle(
    ref,
    () => ({
      scrollToRow: (index: number, column?: number) => {
        setCursor((c) => ({ row: index, col: column ?? c.col }));
        revealRow(index, true);
      },
      focus: () => outer.current?.focus(),
    }),
    [revealRow],
  );

  const selectable = (index: number) => index >= 0 && index < rows.length && isSelectable(rows[index]);

  const selectRange = (from: number, to: number) => {
    const [a, b] = from <= to ? [from, to] : [to, from];
    const keys: string[] = [];
    for (let i = a; i <= b; i++) if (selectable(i)) keys.push(rowKey(rows[i]));
    if (from > to) keys.reverse();
    onSelectionChange(keys);
  };

  const moveTo = (nextRow: number, nextCol: number, extend = false) => {
    const r = Math.max(0, Math.min(rows.length - 1, nextRow));
    const c = Math.max(0, Math.min(columns.length - 1, nextCol));
    setCursor({ row: r, col: c });
    revealRow(r);
    revealColumn(c);
    if (r === row && !extend) return;
    if (extend) {
      if (anchor.current === null) anchor.current = row;
      selectRange(anchor.current, r);
    } else {
      anchor.current = r;
      onSelectionChange(selectable(r) ? [rowKey(rows[r])] : []);
    }
  };

  const startEdit = (seed: string | null) => {
    if (!activeRow || !activeColumn || !renderEditor || !canEdit?.(activeRow, activeColumn)) return false;
    setEditing({ key: drawKey(activeRow), col: activeColumn.id, seed });
    return true;
  };

  const finishEdit = (value: string | null, move: Move) => {
    const was = editing;
    setEditing(null);
    if (was && value !== null) {
      const index = rows.findIndex((r) => drawKey(r) === was.key);
      const column = columns.find((c) => c.id === was.col);
      if (index >= 0 && column) onCommit?.(rows[index], column, value);
    }
    outer.current?.focus({ preventScroll: true });
    if (move === 'down') moveTo(row + 1, col);
    else if (move === 'up') moveTo(row - 1, col);
    else if (move === 'right') moveTo(row, col + 1);
    else if (move === 'left') moveTo(row, col - 1);
  };

  // An edit whose row left the grid (a filter, a reload) ends without a commit.
  useEffect(() => {
    if (editing && !rows.some((r) => drawKey(r) === editing.key)) setEditing(null);
  }, [rows, editing, drawKey]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (editing) return;
    props.onKeyDown?.(event, activeRow, activeColumn);
    if (event.defaultPrevented || rows.length === 0) return;
    const page = Math.max(1, Math.floor((height - header) / rowHeight) - 1);
    const ctrl = event.ctrlKey || event.metaKey;
    let handled = true;
    switch (event.key) {
      case 'ArrowDown':
        moveTo(row + 1, col, event.shiftKey);
        break;
      case 'ArrowUp':
        moveTo(row - 1, col, event.shiftKey);
        break;
      case 'ArrowRight':
        moveTo(row, col + 1);
        break;
      case 'ArrowLeft':
        moveTo(row, col - 1);
        break;
      case 'PageDown':
        moveTo(row + page, col, event.shiftKey);
        break;
      case 'PageUp':
        moveTo(row - page, col, event.shiftKey);
        break;
      case 'Home':
        if (ctrl) moveTo(0, col, event.shiftKey);
        else moveTo(row, 0);
        break;
      case 'End':
        if (ctrl) moveTo(rows.length - 1, col, event.shiftKey);
        else moveTo(row, columns.length - 1);
        break;
      case 'Tab': {
        // At the edges Tab leaves the grid.
        const next = col + (event.shiftKey ? -1 : 1);
        if (next < 0 || next >= columns.length) handled = false;
        else moveTo(row, next);
        break;
      }
      case 'Enter':
        moveTo(row + (event.shiftKey ? -1 : 1), col);
        break;
      case 'F2':
        handled = startEdit(null);
        break;
      case 'Backspace':
        handled = startEdit('');
        break;
      case 'a':
      case 'A':
        if (ctrl) {
          onSelectionChange(rows.filter((r) => isSelectable(r)).map(rowKey));
        } else handled = startEdit(event.key);
        break;
      default:
        handled = !ctrl && !event.altKey && event.key.length === 1 && startEdit(event.key);
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const onCellMouseDown = (event: React.MouseEvent, index: number, c: number) => {
    if (event.button !== 0) return;
    if ((event.target as HTMLElement).closest('button, a, input, textarea, select')) return;
    event.preventDefault();
    outer.current?.focus({ preventScroll: true });
    setCursor({ row: index, col: c });
    // A cell clicked where it lies partly under the pinned column or the edge comes whole into view.
    revealColumn(c);
    const key = rowKey(rows[index]);
    if (event.shiftKey && anchor.current !== null) {
      selectRange(anchor.current, index);
      return;
    }
    anchor.current = index;
    if (event.ctrlKey || event.metaKey) {
      if (!selectable(index)) return;
      const keys = [...selected];
      onSelectionChange(selected.has(key) ? keys.filter((k) => k !== key) : [...keys, key]);
      return;
    }
    onSelectionChange(selectable(index) ? [key] : []);
  };

  const startResize = (event: React.PointerEvent, column: GridColumn) => {
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = column.width;
    const move = (e: PointerEvent) => props.onResizeColumn?.(column.id, Math.max(MIN_WIDTH, Math.round(startWidth + e.clientX - startX)));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const activeId = activeRow && activeColumn ? `${base}-c${row}-${col}` : undefined;
  const drawn: number[] = [];
  for (let i = first; i < last; i++) drawn.push(i);
  if (editing) {
    const at = rows.findIndex((r) => drawKey(r) === editing.key);
    if (at >= 0 && (at < first || at >= last)) drawn.push(at);
  }

  return (
    <div
      ref={outer}
      className="vgrid"
      role="grid"
      aria-label={label}
      aria-rowcount={rows.length + 1}
      aria-colcount={columns.length}
      aria-multiselectable="true"
      aria-activedescendant={editing ? undefined : activeId}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onMouseOver={clippedText}
    >
      {/* What the browser scrolls into view (a focused editor, a found cell) stops clear of the sticky header and the pinned column. */}
      <div ref={scroller} className="vgrid-scroll" style={{ scrollPaddingTop: header, scrollPaddingLeft: pinnedWidth }} onScroll={onScroll}>
        <div className="vgrid-header" role="row" aria-rowindex={1} style={{ width: total, height: header }}>
          {columns.map((c, i) => (
            <div
              key={c.id}
              role="columnheader"
              className={['vgrid-th', c.align === 'right' ? 'is-right' : '', c.pinned ? 'is-pinned' : '', dropAt === i ? 'is-drop' : '']
                .filter(Boolean)
                .join(' ')}
              style={{ width: c.width }}
              draggable={!!props.onMoveColumn && !c.pinned}
              onDragStart={(e) => {
                dragging.current = c.id;
                e.dataTransfer.effectAllowed = 'move';
                e.dataTransfer.setData('text/plain', c.id);
              }}
              onDragOver={(e) => {
                if (dragging.current === null || c.pinned) return;
                e.preventDefault();
                setDropAt(i);
              }}
              onDragLeave={() => setDropAt((d) => (d === i ? null : d))}
              onDrop={(e) => {
                e.preventDefault();
                const id = dragging.current;
                dragging.current = null;
                setDropAt(null);
                if (id && id !== c.id) props.onMoveColumn?.(id, i);
              }}
              onDragEnd={() => {
                dragging.current = null;
                setDropAt(null);
              }}
            >
              <span className="vgrid-th-label">{c.label}</span>
              {props.onResizeColumn && (
                <span
                  role="separator"
                  aria-orientation="vertical"
                  aria-label={`Resize ${c.label}`}
                  className="vgrid-resize"
                  onPointerDown={(e) => startResize(e, c)}
                />
              )}
            </div>
          ))}
        </div>
        <div className="vgrid-body" role="rowgroup" style={{ width: total, height: Math.max(rows.length * rowHeight, 1) }}>
          {drawn.map((index) => {
            const r = rows[index];
            const key = rowKey(r);
            const isSelected = selected.has(key);
            const isEditing = editing?.key === drawKey(r);
            return (
              <div
                key={drawKey(r)}
                role="row"
                aria-rowindex={index + 2}
                aria-selected={isSelectable(r) ? isSelected : undefined}
                className={['vgrid-row', rowClassName?.(r) ?? '', isSelected ? 'is-selected' : '', isEditing ? 'is-editing' : ''].filter(Boolean).join(' ')}
                style={{ top: index * rowHeight, height: rowHeight, width: total }}
              >
                {columns.map((c, ci) => {
                  const active = index === row && ci === col;
                  const cellEditing = isEditing && editing?.col === c.id;
                  return (
                    <div
                      key={c.id}
                      id={`${base}-c${index}-${ci}`}
                      role="gridcell"
                      aria-colindex={ci + 1}
                      className={['vgrid-cell', c.align === 'right' ? 'is-right' : '', c.pinned ? 'is-pinned' : '', active ? 'is-active' : '']
                        .filter(Boolean)
                        .join(' ')}
                      style={{ width: c.width, left: c.pinned ? 0 : undefined }}
                      onMouseDown={(e) => onCellMouseDown(e, index, ci)}
                      onDoubleClick={() => {
                        setCursor({ row: index, col: ci });
                        if (canEdit?.(r, c) && renderEditor) setEditing({ key: drawKey(r), col: c.id, seed: null });
                      }}
                    >
                      {cellEditing && renderEditor
                        ? renderEditor({
                            row: r,
                            column: c,
                            seed: editing!.seed,
                            cellRect: () => document.getElementById(`${base}-c${index}-${ci}`)?.getBoundingClientRect() ?? null,
                            finish: finishEdit,
                          })
                        : renderCell(r, c)}
                    </div>
                  );
                })}
              </div>
            );
          })}
          {rows.length === 0 && props.empty && <div className="vgrid-empty">{props.empty}</div>}
        </div>
        {rows.length > 0 && props.note && <div className="vgrid-empty">{props.note}</div>}
      </div>
    </div>
  );
}

const clippedText = titleWhenClipped('.vgrid-text');

export const VirtualGrid = forwardRef(VirtualGridInner) as <Row>(
  props: VirtualGridProps<Row> & { ref?: React.Ref<VirtualGridHandle> },
) => ReturnType<typeof VirtualGridInner>;
