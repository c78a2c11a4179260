// What the BOQ item picker lists: the choosable items (summary rows are
// headings, shown above the items they head but never chosen), their short
// label, and the typed filter over BOQ ID and the whole description.
import type { ItemRow } from '../api/boq';

const DESCRIPTION_CHARS = 70;

/** An item's text in a picker: its BOQ ID, " — " and the first 70 characters (code points) of its description. */
export function pickerLabel(item: Pick<ItemRow, 'ref' | 'description'>): string {
  return `${item.ref} — ${Array.from(item.description).slice(0, DESCRIPTION_CHARS).join('')}`;
}

export interface PickerRow {
  id: number;
  label: string;
  /** A summary row: shown as the heading of the items under it, never chosen. */
  heading: boolean;
}

export interface PickerList {
  rows: PickerRow[];
  /** The choosable rows among them, in order. */
  choices: PickerRow[];
  /** Items that match but are left off below the limit. */
  more: number;
}

/**
 * The items whose BOQ ID and description hold every typed word (any case),
 * at most `limit` of them, each under the nearest heading above it. A blank
 * text matches every item.
 */
export function pickerList(items: ItemRow[], text: string, limit: number): PickerList {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  const rows: PickerRow[] = [];
  const choices: PickerRow[] = [];
  let more = 0;
  let heading: ItemRow | null = null;
  let headingShown = false;
  for (const item of items) {
    if (item.isSummary) {
      heading = item;
      headingShown = false;
      continue;
    }
    const key = `${item.ref} ${item.description}`.toLowerCase();
    if (!words.every((w) => key.includes(w))) continue;
    if (choices.length === limit) {
      more += 1;
      continue;
    }
    if (heading && !headingShown) {
      rows.push({ id: heading.id, label: pickerLabel(heading), heading: true });
      headingShown = true;
    }
    const row = { id: item.id, label: pickerLabel(item), heading: false };
    rows.push(row);
    choices.push(row);
  }
  return { rows, choices, more };
}
