// The texts and arguments of the BOQ pricing window: the minimum confidence
// sent, the chosen rates as pairs, and the messages after a change.
import type { ItemRow } from '../../api/boq';

export const FOOTNOTE =
  'Rates come from your private rate library and from priced items of your other projects, matched on description words and unit. Nothing is changed until you accept; accepted rates are one undoable BOQ edit.';
export const ALL_PRICED = 'Every item is priced. Suggestions are shown for unpriced items.';
export const GOOD_CONFIDENCE = 60;

/** The field's text as the minimum confidence: a blank, zero or non-number is 1. */
export function minConfidenceArg(text: string): number {
  const value = Math.trunc(Number(text.trim()));
  if (text.trim() === '' || !Number.isFinite(value) || value === 0) return 1;
  return Math.max(-2147483648, Math.min(2147483647, value));
}

/** The chosen rates as [item id, rate text] pairs by item id, leaving out empty choices. */
export function acceptPairs(chosen: ReadonlyMap<number, string>): [number, string][] {
  return [...chosen]
    .filter(([, rate]) => rate !== '')
    .sort(([a], [b]) => a - b);
}

export const acceptLabel = (n: number) => `Accept ${n} rate(s)`;
export const acceptedText = (n: number) => `${n} rate(s) accepted.`;
export const savedText = (n: number) => `${n} priced item(s) saved to the rate library.`;

/** The items "Save this BOQ's rates to the library" sends: priced leaf items in BOQ order. */
export function pricedItemIds(items: readonly ItemRow[]): number[] {
  return items.filter((item) => !item.isSummary && item.rate !== '0').map((item) => item.id);
}

/** The assistant's proposal as the row shows it above the candidates. */
export const aiRateText = (answer: { rate: string; reasoning: string }) => `AI assistant: ${answer.rate} — ${answer.reasoning}`;
