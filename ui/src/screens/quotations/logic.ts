// The texts of the quotation comparison that the window shows as the core
// computed them: headings, the plugged cell, the list's lowest, price edits.
import type { PackageRow, PriceEdit, SupplierView } from '../../api/quotes';
import { formatMoney } from '../../components/decimalText';

export const FOOTNOTE =
  'A line a supplier did not price is plugged with the highest rate quoted by the others, so totals compare like with like; discounts then apply. The lowest rate per line and the lowest normalised total are shown in green.';
export const EMPTY_PACKAGE = 'Add BOQ items (or lines) and suppliers, then type their rates.';

/** The supplier's column heading: its name, with " ★" when it is the recommended one. */
export function supplierHeading(supplier: SupplierView, recommended: number | null): string {
  return recommended !== null && supplier.input.id === recommended ? `${supplier.input.name} ★` : supplier.input.name;
}

/** The plugged total in the money format, with the number of plugs in parentheses when there are any. */
export function pluggedText(supplier: SupplierView): string {
  const amount = formatMoney(supplier.plugged);
  return supplier.plugs === 0 ? amount : `${amount} (${supplier.plugs})`;
}

/** The list's Lowest cell: the supplier's name and its normalised total, or nothing. */
export function lowestText(row: PackageRow): string {
  return row.lowest === null ? '' : `${row.lowest} ${formatMoney(row.lowestTotal)}`;
}

export function cellKey(lineId: number, supplierId: number): string {
  return `${lineId}:${supplierId}`;
}

/** The pending cells as price edits: the trimmed text, or null for a blank cell. */
export function priceEdits(pending: ReadonlyMap<string, string>): PriceEdit[] {
  return [...pending].map(([key, text]) => {
    const [lineId, supplierId] = key.split(':').map(Number);
    const rate = text.trim();
    return { lineId, supplierId, rate: rate === '' ? null : rate };
  });
}

export function adoptedText(count: number): string {
  return `${count} BOQ rate(s) updated.`;
}
