// What the expenses window adds up: the actual cost of the rows shown, per
// category and in all, in exact cents. Actual cost is what cost control counts:
// approved and paid expenses (drafts and rejected ones are left out, as the
// window's note says).
import type { CostCategory, ExpenseRow } from '../../api/site';
import { centsText, moneyCents } from '../../components/decimalText';

/** A category key as the window names it: the first listed name, else the key itself. */
export function categoryName(categories: CostCategory[], key: string): string {
  return categories.find((c) => c.key === key)?.name ?? key;
}

export interface ActualTotals {
  /** [category name, money text] in the order the categories first occur. */
  byCategory: [string, string][];
  total: string;
}

/** The statuses whose expenses are actual cost. */
const COUNTED: ReadonlySet<string> = new Set(['approved', 'paid']);

export function actualTotals(rows: ExpenseRow[], categories: CostCategory[]): ActualTotals {
  const sums = new Map<string, bigint>();
  let total = 0n;
  for (const row of rows) {
    if (!COUNTED.has(row.status)) continue;
    const cents = moneyCents(row.actual);
    const name = categoryName(categories, row.costCategory);
    sums.set(name, (sums.get(name) ?? 0n) + cents);
    total += cents;
  }
  return { byCategory: [...sums].map(([name, cents]) => [name, centsText(cents)]), total: centsText(total) };
}

/** The rows of one BOQ item, or all of them without one. */
export function rowsOfItem(rows: ExpenseRow[], itemId: number | null): ExpenseRow[] {
  return itemId === null ? rows : rows.filter((r) => r.itemId === itemId);
}

export const EXPENSES_FOOTNOTE =
  'Approved and paid expenses dated on or before a cut-off make up the actual cost to that cut-off (rejected and draft lines are left out). Cost-plus items are valued from it with ⟲ Cost-plus.';
