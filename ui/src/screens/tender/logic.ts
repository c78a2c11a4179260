// The tender window's texts and its pending per-bill percentages: a row's
// inputs as typed, kept until that row's save succeeds.
import type { TenderBill } from '../../api/pricing';

export const NOTE =
  "Direct cost = the BOQ amounts (rates entered as direct cost). Overheads on direct cost, risk on direct + overheads, profit on the running total. Blank bill percentages use the project's. Factor = tender ÷ direct cost.";

export type PctField = 'overheadsPct' | 'riskPct' | 'profitPct';
export const PCT_FIELDS: PctField[] = ['overheadsPct', 'riskPct', 'profitPct'];

/** A bill's three inputs as typed. */
export type BillTexts = Record<PctField, string>;

/** The bill's own percentages as the inputs show them: empty where the bill uses the tender's. */
export function ownTexts(bill: TenderBill): BillTexts {
  return { overheadsPct: bill.overheadsPct ?? '', riskPct: bill.riskPct ?? '', profitPct: bill.profitPct ?? '' };
}

/** What a bill's inputs show: the pending texts of the row, else its own percentages. */
export function rowTexts(pending: ReadonlyMap<number, BillTexts>, bill: TenderBill): BillTexts {
  return (bill.billId !== null && pending.get(bill.billId)) || ownTexts(bill);
}

/** The pending edits after one input of a row was typed in; the row's other inputs keep what they show. */
export function typed(pending: ReadonlyMap<number, BillTexts>, bill: TenderBill, field: PctField, text: string): Map<number, BillTexts> {
  const next = new Map(pending);
  if (bill.billId !== null) next.set(bill.billId, { ...rowTexts(pending, bill), [field]: text });
  return next;
}

/** The pending edits without one row's, once its save went through. */
export function forget(pending: ReadonlyMap<number, BillTexts>, billId: number): Map<number, BillTexts> {
  const next = new Map(pending);
  next.delete(billId);
  return next;
}

/** The save's three percentages: each text as typed, or null for an empty input. */
export function markupArgs(texts: BillTexts): [string | null, string | null, string | null] {
  const orNull = (text: string) => (text === '' ? null : text);
  return [orNull(texts.overheadsPct), orNull(texts.riskPct), orNull(texts.profitPct)];
}

export function adjudicationFileName(code: string): string {
  return `${code} tender adjudication.xlsx`;
}
