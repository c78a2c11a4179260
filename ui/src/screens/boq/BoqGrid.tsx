// The BOQ grid: the built rows drawn through the windowed grid, with the
// outline tree in the first two columns, group rows with their item counts
// and subtotals and the editors of each column.
import { forwardRef, useCallback, useMemo } from 'react';
import type { BillRow } from '../../api/boq';
import { openUrl } from '../../api/bridge';
import { counted } from '../../components/counted';
import { formatMoney } from '../../components/decimalText';
import { VirtualGrid, type EditorProps, type GridColumn, type VirtualGridHandle } from '../../components/VirtualGrid';
import { cellText, editText, isEditable, linkRuns, type BoqColumn, type Extras } from './columns';
import { ChoiceEditor, LargeTextEditor, TextEditor } from '../../components/editors';
import { BASIS_LABELS } from '../../subsystems/boq/boqLabels';
import { MAX_DEPTH, type GridRow } from './rows';

export interface BoqGridProps {
  rows: GridRow[];
  columns: BoqColumn[];
  widths: Record<string, number>;
  bills: BillRow[];
  extras: Extras;
  decimals: number;
  writable: boolean;
  selected: ReadonlySet<string>;
  collapsed: ReadonlySet<string>;
  empty: string;
  /** A line under the rows (the empty bills' hint). */
  note?: string;
  onSelectionChange: (keys: string[]) => void;
  /** The key a row was first drawn under (an added item shown before it had its id). */
  keyAlias?: (key: string) => string | undefined;
  onToggle: (key: string) => void;
  onCommit: (itemId: number, field: string, value: string) => void;
  onResizeColumn: (id: string, width: number) => void;
  onMoveColumn: (id: string, toIndex: number) => void;
}

const ROW_HEIGHT = 22;

function Toggle({ open, label, onToggle }: { open: boolean; label: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      className="boq-toggle"
      tabIndex={-1}
      aria-label={open ? `Collapse ${label}` : `Expand ${label}`}
      aria-expanded={open}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {open ? '▾' : '▸'}
    </button>
  );
}

export const BoqGrid = forwardRef<VirtualGridHandle, BoqGridProps>(function BoqGrid(props, ref) {
  const { rows, columns, widths, bills, extras, decimals, writable, collapsed, onToggle } = props;
  const billsById = useMemo(() => new Map(bills.map((b) => [b.id, b])), [bills]);
  const byId = useMemo(() => new Map(columns.map((c) => [c.id, c])), [columns]);
  const gridColumns = useMemo<GridColumn[]>(
    () =>
      columns.map((c) => ({
        id: c.id,
        label: c.label,
        width: widths[c.id] ?? c.width,
        align: c.kind === 'text' ? 'left' : 'right',
        pinned: c.id === 'ref',
        // A figure column is never narrower than its widest figure shown.
        fit: c.kind !== 'text',
      })),
    [columns, widths],
  );
  const ctx = { billsById, extras, decimals };
  const figureText = useCallback(
    (row: GridRow, column: GridColumn) => {
      if (row.kind === 'group') return column.id === 'amount' && !row.pending ? formatMoney(row.amount, decimals) : '';
      const column2 = byId.get(column.id);
      return column2 ? cellText(row.item, column2, { billsById, extras, decimals }) : '';
    },
    [byId, billsById, extras, decimals],
  );

  const renderCell = (row: GridRow, column: GridColumn) => {
    if (row.kind === 'group') {
      if (column.id === 'ref') {
        const open = !collapsed.has(row.id);
        return (
          <span className="boq-ref" style={{ paddingLeft: (row.level - 1) * 12 }}>
            <Toggle open={open} label={row.label} onToggle={() => onToggle(row.id)} />
          </span>
        );
      }
      if (column.id === 'description') {
        return (
          <span className="vgrid-text boq-group-label">
            {row.label}
            {!row.pending && (
              <>
                {' '}
                <span className="boq-group-count">({counted(row.count, 'item')})</span>
              </>
            )}
          </span>
        );
      }
      if (column.id === 'amount') return row.pending ? null : <span className="vgrid-text">{formatMoney(row.amount, decimals)}</span>;
      return null;
    }
    const { item, depth } = row;
    const level = Math.min(depth, MAX_DEPTH);
    if (column.id === 'ref') {
      const key = `item:${item.id}`;
      return (
        <span className={row.duplicate ? 'boq-ref is-duplicate' : 'boq-ref'} style={{ paddingLeft: level * 12 }} title={row.duplicate ? 'Duplicate BOQ ID' : undefined}>
          {row.hasChildren ? <Toggle open={!collapsed.has(key)} label={item.ref || item.description || 'item'} onToggle={() => onToggle(key)} /> : <span className="boq-toggle-space" />}
          <span className="vgrid-text">{item.ref}</span>
        </span>
      );
    }
    if (column.id === 'description') {
      return (
        <span className="vgrid-text" style={{ paddingLeft: level * 14 }} title={item.description.length > 60 ? item.description : undefined}>
          {item.description}
        </span>
      );
    }
    if (column.id === 'remarks') {
      return (
        <span className="vgrid-text">
          {linkRuns(item.remarks).map((run, i) =>
            run.href ? (
              <a
                key={i}
                href={run.href}
                onMouseDown={(e) => e.stopPropagation()}
                onClick={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                  openUrl(run.href!).catch(() => {});
                }}
              >
                {run.text}
              </a>
            ) : (
              <span key={i}>{run.text}</span>
            ),
          )}
        </span>
      );
    }
    const column2 = byId.get(column.id);
    // A summary item's own quantity and rate play no part in its amount.
    const idle = item.isSummary && (column.id === 'qty' || column.id === 'rate');
    return <span className={idle ? 'vgrid-text boq-idle' : 'vgrid-text'}>{column2 ? cellText(item, column2, ctx) : ''}</span>;
  };

  const renderEditor = ({ row, column, seed, cellRect, finish }: EditorProps<GridRow>) => {
    if (row.kind !== 'item') return null;
    const item = row.item;
    const initial = editText(item, column.id);
    const label = column.label;
    if (column.id === 'description' || column.id === 'remarks') {
      return <LargeTextEditor initial={initial} seed={seed} label={label} cellRect={cellRect} finish={finish} />;
    }
    if (column.id === 'basis') {
      return <ChoiceEditor initial={initial} label={label} options={[['', '(inherited)'], ...BASIS_LABELS]} finish={finish} />;
    }
    if (column.id === 'resourceId') {
      return <ChoiceEditor initial={initial} label={label} options={[['', ''], ...extras.resources.map((r): [string, string] => [String(r.id), r.name])]} finish={finish} />;
    }
    if (column.id.startsWith('code:')) {
      const type = extras.codeTypes.find((t) => `code:${t.id}` === column.id);
      const options = (type?.values ?? []).map((v): [string, string] => [String(v.id), v.code]);
      return <ChoiceEditor initial={initial} label={label} options={[['', ''], ...options]} finish={finish} />;
    }
    if (column.id.startsWith('udf:')) {
      const udf = extras.udfs.find((u) => `udf:${u.id}` === column.id);
      if (udf?.type === 'list') {
        return <ChoiceEditor initial={initial} label={label} options={[['', ''], ...udf.options.map((o): [string, string] => [o, o])]} finish={finish} />;
      }
    }
    return <TextEditor initial={initial} seed={seed} label={label} align={column.align} finish={finish} />;
  };

  return (
    <VirtualGrid<GridRow>
      ref={ref}
      label="Bill of quantities"
      columns={gridColumns}
      rows={rows}
      rowKey={(r) => r.id}
      keyAlias={props.keyAlias}
      rowHeight={ROW_HEIGHT}
      renderCell={renderCell}
      cellText={figureText}
      rowClassName={(r) => (r.kind === 'group' ? `boq-group boq-group-${r.level}` : r.item.isSummary ? 'boq-summary' : '')}
      isSelectable={(r) => r.kind === 'item' || r.billId !== undefined}
      selected={props.selected}
      onSelectionChange={props.onSelectionChange}
      canEdit={(r, c) => writable && r.kind === 'item' && isEditable(r.item, c.id)}
      renderEditor={renderEditor}
      onCommit={(r, c, value) => {
        if (r.kind === 'item') props.onCommit(r.item.id, c.id, value);
      }}
      onKeyDown={(event, row) => {
        // Space opens or closes the outline under the cursor.
        if (event.key !== ' ' || !row) return;
        const key = row.kind === 'group' ? row.id : row.hasChildren ? `item:${row.item.id}` : null;
        if (key) {
          event.preventDefault();
          onToggle(key);
        }
      }}
      onResizeColumn={props.onResizeColumn}
      onMoveColumn={props.onMoveColumn}
      empty={props.empty}
      note={props.note}
    />
  );
});
