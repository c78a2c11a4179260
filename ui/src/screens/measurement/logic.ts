// What the measurement window proposes and shows around the core's records:
// the next numbers, a fresh dimension line, the quantity note, item labels.
import type { ItemRow } from '../../api/boq';
import type { DimLine, Ir } from '../../api/site';
import { labelOf } from '../../components/statusLabels';

/** "IR-" or "MS-" followed by the count of listed records plus one, at least three digits. */
export function nextNumber(prefix: string, listed: number): string {
  return `${prefix}${String(listed + 1).padStart(3, '0')}`;
}

export function blankLine(): DimLine {
  return { desc: '', n: '1', l: '', w: '', h: '', factor: '' };
}

/** The lines the editor starts with: those of the sheet, or one fresh line. */
export function editorLines(dims: DimLine[]): DimLine[] {
  return dims.length > 0 ? dims.map((d) => ({ ...d })) : [blankLine()];
}

/** The note under the lines, with the item's unit when it is known. */
export function quantityNote(unit: string | null | undefined): string {
  const base = 'Quantity = Σ no. × length × width × height × factor (blank = 1; a negative no. deducts). The total is calculated when saved';
  return unit ? `${base} in ${unit}.` : `${base}.`;
}

/** Items a sheet can measure: every item but the summary rows. */
export function measurableItems(items: ItemRow[]): ItemRow[] {
  return items.filter((i) => !i.isSummary);
}

export function itemLabel(item: ItemRow | undefined): string {
  if (!item) return '—';
  return item.description ? `${item.ref} ${item.description}` : item.ref;
}

/** A linked IR as "Linked IR" offers it: its number and status. */
export function irChoiceLabel(ir: Ir): string {
  return `${ir.no} (${labelOf('ir', ir.status)})`;
}
