// The find box of the item lists: which items hold the typed text.
import type { ItemRow } from '../../api/boq';

/** What the find box looks in: an item's BOQ ID, description, unit and, where it has them, remarks. */
export type Searchable = Pick<ItemRow, 'ref' | 'description' | 'unit'> & { remarks?: string };

// The lower-cased search text of an item; items are replaced, never changed,
// so an item object keeps its text.
const searchTexts = new WeakMap<Searchable, string>();
export function searchText(item: Searchable): string {
  let text = searchTexts.get(item);
  if (text === undefined) {
    text = `${item.ref} ${item.description} ${item.remarks ?? ''} ${item.unit}`.toLowerCase().replace(/\s+/g, ' ');
    searchTexts.set(item, text);
  }
  return text;
}

/** Whether the item holds the typed text (trimmed, any case, a run of blanks as one); a blank text matches every item. */
export function matchesSearch(item: Searchable, typed: string): boolean {
  const search = typed.trim().toLowerCase().replace(/\s+/g, ' ');
  return search === '' || searchText(item).includes(search);
}
