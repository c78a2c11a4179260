// The start of a BOQ view read while the rest is still on its way: the core
// writes the view's head (project, version, currency, bills) before its items,
// so the first items can be shown before the whole text has come.
import type { BoqView } from '../api/boq';

/** The part of a view that comes before the rest: its head and its first items. */
export type ViewStart = Pick<BoqView, 'projectId' | 'version' | 'currency' | 'bills' | 'items'>;

const QUOTE = 34;
const BACKSLASH = 92;
const OPEN_OBJECT = 123;
const CLOSE_OBJECT = 125;
const OPEN_LIST = 91;
const CLOSE_LIST = 93;

/** Whether the quote at `at` follows an odd run of backslashes (it stands in a string). */
function escaped(text: string, at: number): boolean {
  let run = 0;
  while (text.charCodeAt(at - run - 1) === BACKSLASH) run++;
  return run % 2 === 1;
}

/**
 * A reader of a view's text in pieces (an `onText` of the transport): once
 * `wanted` items have come whole, and the list goes on past them, it hands
 * `found` the head and those items and asks for no more, once the promise
 * `found` may answer has settled. A view that ends first, or a text of
 * another form, finds nothing.
 */
export function firstItemsReader(wanted: number, found: (start: ViewStart) => void | Promise<void>) {
  let text = '';
  let at = 0;
  let depth = 0;
  let inString = false;
  let stringStart = 0;
  let lastKey = '';
  let inItems = false;
  let items = 0;
  let end = 0;
  return (piece: string): boolean | Promise<boolean> => {
    text += piece;
    for (; at < text.length; at++) {
      if (inString) {
        // To the quote that ends the string: one after an even run of backslashes.
        let quote = text.indexOf('"', at);
        while (quote >= 0 && escaped(text, quote)) quote = text.indexOf('"', quote + 1);
        if (quote < 0) {
          at = text.length - 1;
          continue;
        }
        at = quote;
        inString = false;
        if (depth === 1) lastKey = text.slice(stringStart + 1, at);
        continue;
      }
      const c = text.charCodeAt(at);
      if (c === QUOTE) {
        inString = true;
        stringStart = at;
      } else if (c === OPEN_OBJECT || c === OPEN_LIST) {
        if (depth === 0 && c !== OPEN_OBJECT) return false;
        depth++;
        if (depth === 2 && c === OPEN_LIST && lastKey === 'items') inItems = true;
      } else if (c === CLOSE_OBJECT || c === CLOSE_LIST) {
        depth--;
        if (inItems && depth === 1) return false;
        if (inItems && depth === 2) {
          items++;
          end = at + 1;
        }
      } else if (inItems && depth === 2 && items >= wanted) {
        // The list goes on past the wanted items (a comma follows the last).
        let start: ViewStart;
        try {
          start = JSON.parse(`${text.slice(0, end)}]}`) as ViewStart;
        } catch {
          return false;
        }
        const shown = found(start);
        return shown ? shown.then(() => false) : false;
      }
    }
    return true;
  };
}
