import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { titleWhenClipped } from './clipped';
import { formatFigure, type FigureKind } from './decimalText';

const clippedCell = titleWhenClipped('td');

export interface Column<Row> {
  key: string;
  header: string;
  /** The cell's content; defaults to the sort value as text (as a figure of `figure`'s kind when given). */
  render?: (row: Row) => ReactNode;
  figure?: FigureKind;
  /** What the column sorts by. */
  value: (row: Row) => string | number | null;
  width: number;
  align?: 'left' | 'right';
  /** Takes the room the other columns leave (at least `width`) until the user sizes it. */
  grow?: boolean;
  /**
   * Sized to its widest cell (a money column shows every figure whole): at
   * least `width`, wider when a row or the footer needs it, until the user sizes it.
   */
  fit?: boolean;
}

export interface DataGridProps<Row> {
  label: string;
  columns: Column<Row>[];
  rows: Row[];
  rowKey: (row: Row) => string | number;
  selected?: string | number | null;
  onSelect?: (key: string | number) => void;
  /** Double click or Enter on a row. */
  onActivate?: (row: Row) => void;
  empty?: string;
  /**
   * Several selected rows instead of `selected`: a click selects one row,
   * Ctrl/Cmd+click adds or removes one, Shift+click selects the range from the
   * last clicked row; the arrow keys select one row.
   */
  selectedKeys?: (string | number)[];
  onSelectionChange?: (keys: (string | number)[]) => void;
  /** Cells of a footer row by column key (a total row), shown below the rows. */
  footer?: Record<string, ReactNode>;
  /** A class for a row of its own (for example a struck-through one). */
  rowClassName?: (row: Row) => string;
}

type Sort = { key: string; dir: 1 | -1 } | null;

function compare(a: string | number | null, b: string | number | null): number {
  if (a === b) return 0;
  if (a === null || a === '') return 1;
  if (b === null || b === '') return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { sensitivity: 'base', numeric: true });
}

const MIN_WIDTH = 60;

/**
 * The table of the screens: sortable columns (click a header), resizable ones
 * (drag the edge, or arrows on it), one selected row moved with the arrow keys.
 */
export function DataGrid<Row>({ label, columns, rows, rowKey, selected, onSelect, onActivate, empty, selectedKeys, onSelectionChange, footer, rowClassName }: DataGridProps<Row>) {
  const [sort, setSort] = useState<Sort>(null);
  const [widths, setWidths] = useState<Record<string, number>>({});
  const [fitted, setFitted] = useState<Record<string, number>>({});
  const table = useRef<HTMLTableElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const anchor = useRef<string | number | null>(null);

  const sorted = useMemo(() => {
    if (!sort) return rows;
    const column = columns.find((c) => c.key === sort.key);
    if (!column) return rows;
    return [...rows].sort((a, b) => compare(column.value(a), column.value(b)) * sort.dir);
  }, [rows, columns, sort]);

  const multi = selectedKeys !== undefined;
  const current = multi ? (selectedKeys[0] ?? null) : selected;
  const choose = (key: string | number, event?: React.MouseEvent) => {
    if (!multi) return onSelect?.(key);
    if (event?.shiftKey && anchor.current !== null) {
      const keys = sorted.map(rowKey);
      const [a, b] = [keys.indexOf(anchor.current), keys.indexOf(key)].sort((x, y) => x - y);
      if (a >= 0) return onSelectionChange?.(keys.slice(a, b + 1));
    }
    anchor.current = key;
    if (event?.ctrlKey || event?.metaKey) {
      return onSelectionChange?.(selectedKeys.includes(key) ? selectedKeys.filter((k) => k !== key) : [...selectedKeys, key]);
    }
    onSelectionChange?.([key]);
  };

  const toggleSort = (key: string) =>
    setSort((s) => (s?.key === key ? (s.dir === 1 ? { key, dir: -1 } : null) : { key, dir: 1 }));

  const widthOf = (c: Column<Row>) => widths[c.key] ?? Math.max(c.width, fitted[c.key] ?? 0);

  // A fitted column's cells hold their content in an inline span, whose width
  // does not depend on the column's: the widest span and the cell's padding.
  useLayoutEffect(() => {
    const element = table.current;
    if (!element || !columns.some((c) => c.fit)) return;
    const next: Record<string, number> = {};
    columns.forEach((c, i) => {
      if (!c.fit) return;
      let widest = 0;
      element.querySelectorAll<HTMLElement>(`:scope > tbody > tr > td:nth-child(${i + 1}) > .grid-fit, :scope > tfoot > tr > td:nth-child(${i + 1}) > .grid-fit`).forEach((span) => {
        const cell = span.parentElement!;
        const style = getComputedStyle(cell);
        widest = Math.max(widest, Math.ceil(span.getBoundingClientRect().width + parseFloat(style.paddingLeft || '0') + parseFloat(style.paddingRight || '0')) + 2);
      });
      if (widest > 0) next[c.key] = widest;
    });
    setFitted((old) => {
      const keys = new Set([...Object.keys(old), ...Object.keys(next)]);
      for (const k of keys) if (old[k] !== next[k]) return next;
      return old;
    });
  });
  const content = (c: Column<Row>, node: ReactNode) => (c.fit && node !== null && node !== undefined && node !== '' ? <span className="grid-fit">{node}</span> : node);
  const resize = (key: string, width: number) => setWidths((w) => ({ ...w, [key]: Math.max(MIN_WIDTH, Math.round(width)) }));

  const startDrag = (event: React.PointerEvent, column: Column<Row>) => {
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = widthOf(column);
    const move = (e: PointerEvent) => resize(column.key, startWidth + e.clientX - startX);
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const onRowKey = (event: React.KeyboardEvent, index: number, row: Row) => {
    let next = -1;
    if (event.key === 'ArrowDown') next = Math.min(sorted.length - 1, index + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, index - 1);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = sorted.length - 1;
    else if (event.key === 'Enter' && onActivate) {
      event.preventDefault();
      onActivate(row);
      return;
    }
    if (next < 0) return;
    event.preventDefault();
    choose(rowKey(sorted[next]));
    body.current?.querySelectorAll<HTMLTableRowElement>('tr')[next]?.focus();
  };

  const total = columns.reduce((sum, c) => sum + widthOf(c), 0);
  const growing = columns.some((c) => c.grow && widths[c.key] === undefined);

  return (
    <div className={footer ? 'grid-scroll has-footer' : 'grid-scroll'}>
      <table
        onMouseOver={clippedCell}
        ref={table}
        className="grid"
        role="grid"
        aria-label={label}
        aria-multiselectable={multi || undefined}
        style={growing ? { width: '100%', minWidth: total } : { width: total, minWidth: '100%' }}
      >
        <colgroup>
          {columns.map((c) => (
            <col key={c.key} style={c.grow && widths[c.key] === undefined ? undefined : { width: widthOf(c) }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            {columns.map((c) => (
              <th
                key={c.key}
                scope="col"
                aria-sort={sort?.key === c.key ? (sort.dir === 1 ? 'ascending' : 'descending') : 'none'}
                className={c.align === 'right' ? 'align-right' : undefined}
              >
                <button type="button" className="grid-sort" onClick={() => toggleSort(c.key)}>
                  {c.header}
                  <span className="grid-sort-mark" aria-hidden="true">
                    {sort?.key === c.key ? (sort.dir === 1 ? '▲' : '▼') : ''}
                  </span>
                </button>
                <span
                  role="separator"
                  aria-orientation="vertical"
                  aria-label={`Resize ${c.header}`}
                  aria-valuenow={widthOf(c)}
                  tabIndex={0}
                  className="grid-resize"
                  onPointerDown={(e) => startDrag(e, c)}
                  onKeyDown={(e) => {
                    if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
                      e.preventDefault();
                      resize(c.key, widthOf(c) + (e.key === 'ArrowRight' ? 16 : -16));
                    }
                  }}
                />
              </th>
            ))}
          </tr>
        </thead>
        <tbody ref={body}>
          {sorted.map((row, i) => {
            const key = rowKey(row);
            const isSelected = multi ? selectedKeys.includes(key) : key === selected;
            return (
              <tr
                key={key}
                aria-selected={isSelected}
                tabIndex={key === current || (current == null && i === 0) ? 0 : -1}
                className={[isSelected ? 'is-selected' : '', rowClassName?.(row) ?? ''].filter(Boolean).join(' ') || undefined}
                onClick={(e) => choose(key, e)}
                onDoubleClick={() => onActivate?.(row)}
                onKeyDown={(e) => onRowKey(e, i, row)}
              >
                {columns.map((c) => {
                  const value = c.value(row);
                  return (
                    <td
                      key={c.key}
                      role="gridcell"
                      className={c.align === 'right' ? 'align-right' : undefined}
                    >
                      {content(c, c.render ? c.render(row) : c.figure && typeof value === 'string' ? formatFigure(c.figure, value) : (value ?? ''))}
                    </td>
                  );
                })}
              </tr>
            );
          })}
          {sorted.length === 0 && (
            <tr className="grid-empty">
              <td colSpan={columns.length}>{empty ?? 'Nothing to show.'}</td>
            </tr>
          )}
        </tbody>
        {footer && (
          <tfoot>
            <tr className="grid-footer">
              {columns.map((c) => (
                <td key={c.key} className={c.align === 'right' ? 'align-right' : undefined}>
                  {content(c, footer[c.key] ?? null)}
                </td>
              ))}
            </tr>
          </tfoot>
        )}
      </table>
    </div>
  );
}
