// What the BOQ item picker lists: the choosable items (summary rows are
// headings, shown above the items they head but never chosen), their short
// labels, told apart where two would read alike, and the typed filter over
// BOQ ID and the whole description.
import type { BillRow, ItemRow } from '../api/boq';

const DESCRIPTION_CHARS = 70;
const HEAD_CHARS = 24;

/** An item's text in a picker: its BOQ ID, " — " and the first 70 characters (code points) of its description. */
export function pickerLabel(item: Pick<ItemRow, 'ref' | 'description'>): string {
  return `${item.ref} — ${Array.from(item.description).slice(0, DESCRIPTION_CHARS).join('')}`;
}

type Labelled = Pick<ItemRow, 'id' | 'ref' | 'description' | 'billId'>;

/**
 * The labels of the items of one BOQ (in BOQ order), by id: as pickerLabel,
 * but an item without a BOQ ID is named by its bill and its place there
 * ("Bill 2, item 5"), and items whose labels would read alike show the part
 * of their descriptions where they differ ("… with initial levelling");
 * items alike in both also name their bill and place.
 */
export function pickerLabels(items: Labelled[], bills: Pick<BillRow, 'id' | 'no'>[] = []): Map<number, string> {
  const billNo = new Map(bills.map((b) => [b.id, b.no]));
  const ordinal = new Map<number, number>();
  const place = new Map<number, string>();
  const counts = new Map<number, number>();
  for (const item of items) {
    if (!ordinal.has(item.billId)) ordinal.set(item.billId, ordinal.size + 1);
    const n = (counts.get(item.billId) ?? 0) + 1;
    counts.set(item.billId, n);
    place.set(item.id, `Bill ${billNo.get(item.billId) ?? ordinal.get(item.billId)}, item ${n}`);
  }
  const name = (item: Labelled) => (item.ref.trim() ? item.ref : place.get(item.id)!);
  const labels = new Map<number, string>();
  const alike = new Map<string, Labelled[]>();
  for (const item of items) {
    const label = `${name(item)} — ${Array.from(item.description).slice(0, DESCRIPTION_CHARS).join('')}`;
    labels.set(item.id, label);
    const group = alike.get(label);
    if (group) group.push(item);
    else alike.set(label, [item]);
  }
  for (const group of alike.values()) {
    if (group.length < 2) continue;
    const texts = group.map((i) => Array.from(i.description));
    for (let k = 0; k < group.length; k++) {
      const own = texts[k];
      // Where this description first parts from the others alike.
      let differs = own.length;
      for (let j = 0; j < group.length; j++) {
        if (j === k) continue;
        let at = 0;
        while (at < own.length && at < texts[j].length && own[at] === texts[j][at]) at++;
        if (at < own.length || at < texts[j].length) differs = Math.min(differs, at);
      }
      const item = group[k];
      const same = group.filter((other, j) => j !== k && texts[j].join('') === own.join('') && name(other) === name(item)).length > 0;
      const who = same && item.ref.trim() ? `${name(item)} (${place.get(item.id)})` : name(item);
      let text: string;
      if (differs >= own.length || differs < DESCRIPTION_CHARS) {
        text = own.slice(0, DESCRIPTION_CHARS).join('');
      } else {
        // The head and the part from a few words before the difference, each cut at a word's start.
        let from = Math.max(HEAD_CHARS, differs - 12);
        while (from > HEAD_CHARS && own[from - 1] !== ' ') from--;
        const tail = own.slice(from, from + DESCRIPTION_CHARS - HEAD_CHARS);
        text = `${own.slice(0, HEAD_CHARS).join('').trimEnd()} … ${tail.join('').trimStart()}`;
      }
      labels.set(item.id, `${who} — ${text}`);
    }
  }
  return labels;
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
export function pickerList(items: ItemRow[], text: string, limit: number, labels?: Map<number, string>): PickerList {
  const labelOf = (item: ItemRow) => labels?.get(item.id) ?? pickerLabel(item);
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
      rows.push({ id: heading.id, label: labelOf(heading), heading: true });
      headingShown = true;
    }
    const row = { id: item.id, label: labelOf(item), heading: false };
    rows.push(row);
    choices.push(row);
  }
  return { rows, choices, more };
}
