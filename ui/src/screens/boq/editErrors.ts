// The message of a refused batch of cell edits, with the item it is about in front.
import type { CellEdit, ItemRow } from '../../api/boq';

// The labels the core's cell messages begin with, by cell key.
const LABELS: Record<string, string> = {
  ref: 'BOQ ID',
  description: 'Description',
  unit: 'Unit',
  qty: 'Quantity',
  rate: 'Rate',
  budget: 'Budget',
  feePct: 'Fee %',
  basis: 'Basis',
  resourceId: 'Resource',
  activityCode: 'Activity code',
  section: 'Section',
  remarks: 'Remarks',
};

const NUMBER_FIELDS = new Set(['qty', 'rate', 'budget', 'feePct']);
const NUMBER = /^[+-]?(\d[\d_]*(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** Whether a typed number would be read (commas dropped, blank read as 0). */
function readsAsNumber(text: string): boolean {
  const t = text.trim().replaceAll(',', '');
  return t === '' || NUMBER.test(t);
}

/**
 * "BOQ ID 1.001: Quantity must be a number." (or "Row 4: …" for an item
 * without a BOQ ID): the edit the message is about is the first whose column
 * label begins it, preferring a number that does not read; else, when the
 * batch changes one item only, that item. The message stays as it is when
 * neither tells the item.
 */
export function failedEditMessage(
  message: string,
  edits: readonly CellEdit[],
  storedItem: (id: number) => ItemRow | undefined,
  rowOf: (id: number) => number | undefined,
): string {
  const about = edits.filter((e) => LABELS[e.field] !== undefined && message.startsWith(`${LABELS[e.field]} `));
  const culprit =
    about.find((e) => NUMBER_FIELDS.has(e.field) && !readsAsNumber(e.value ?? '')) ??
    about[0] ??
    (new Set(edits.map((e) => e.itemId)).size === 1 ? edits[0] : undefined);
  if (!culprit) return message;
  const ref = storedItem(culprit.itemId)?.ref.trim() ?? '';
  if (ref) return `BOQ ID ${ref}: ${message}`;
  const row = rowOf(culprit.itemId);
  return row === undefined ? message : `Row ${row}: ${message}`;
}
