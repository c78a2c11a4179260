// The pure parts of the time-distribution window: row keys, the pairs a save
// sends, the item chooser's labels and the colour rules of the grid.
import type { BillRow, ItemRow } from '../../api/boq';
import type { DistRow, DistTarget, DistView } from '../../api/curves';
import { pickerLabels } from '../../components/boqItemPicker';

/** The key of a row's pending edits: its bill or its item. */
export function rowKey(row: Pick<DistRow, 'billId' | 'itemId'>): string {
  return row.itemId !== null ? `i${row.itemId}` : `b${row.billId}`;
}

export function targetOf(row: Pick<DistRow, 'billId' | 'itemId'>): DistTarget {
  return { billId: row.itemId !== null ? null : row.billId, itemId: row.itemId };
}

/** One [month, text] pair per month of the grid: the pending edit, else the row's current text. */
export function savePairs(view: DistView, row: DistRow, edits: ReadonlyMap<string, string> | undefined): [string, string][] {
  return view.months.map((month, i) => [month, edits?.get(month) ?? row.pct[i] ?? '']);
}

/** "Total %" shows only while some month holds a percentage. */
export function showsTotal(row: DistRow): boolean {
  return row.pct.some((p) => p !== '');
}

/** The label of a row: "↳ " for an item, the source in parentheses. */
export function rowLabel(row: DistRow): string {
  return `${row.itemId !== null ? '↳ ' : ''}${row.label}${row.source ? ` (${row.source})` : ''}`;
}

/** The items of the chooser, summaries left out, labelled as the item picker labels them (alike ones told apart). */
export function itemChoices(items: ItemRow[], bills: BillRow[]): { id: number; label: string }[] {
  const choosable = items.filter((i) => !i.isSummary);
  const labels = pickerLabels(choosable, bills);
  return choosable.map((i) => ({ id: i.id, label: labels.get(i.id)! }));
}

export const SHAPES: { value: 's' | 'linear' | 'front' | 'back'; label: string }[] = [
  { value: 's', label: 'S-curve' },
  { value: 'linear', label: 'Linear' },
  { value: 'front', label: 'Front-loaded' },
  { value: 'back', label: 'Back-loaded' },
];
