// The rules of the payment-applications window that need no screen: which
// cells and buttons a user may use, the quantity edit a typed cell makes and
// the items the filter leaves.
import type { PeriodItem, PeriodSummary, QtyEdit } from '../../api/periods';
import { matchesSearch } from '../../subsystems/boq/itemSearch';

export type QtyColumn = 'sub' | 'subThis' | 'subPct' | 'subValue' | 'appr' | 'apprPct' | 'apprValue';

/** Whether the cell of the column takes typing for this item. */
export function canEditQuantity(column: string, item: PeriodItem, period: PeriodSummary, writable: boolean): boolean {
  if (!writable || item.isSummary || period.histOnly) return false;
  const lumpsum = item.basis === 'lumpsum';
  switch (column) {
    case 'sub':
    case 'subThis':
      return period.status === 'draft';
    case 'subPct':
      return period.status === 'draft' && lumpsum;
    case 'appr':
      return period.status === 'submitted';
    case 'apprPct':
      return period.status === 'submitted' && lumpsum;
    // A provisional or prime cost sum may be valued at an amount.
    case 'subValue':
      return period.status === 'draft' && item.isSum;
    case 'apprValue':
      return period.status === 'submitted' && item.isSum;
    default:
      return false;
  }
}

/** The edit a typed value makes: exactly one of qty, thisPeriod, pct and (for a sum's value) value set. */
export function quantityEdit(column: QtyColumn, itemId: number, value: string): QtyEdit {
  const which = column === 'appr' || column === 'apprPct' || column === 'apprValue' ? 'appr' : 'sub';
  if (column === 'subValue' || column === 'apprValue') return { itemId, which, qty: null, thisPeriod: null, pct: null, value };
  return {
    itemId,
    which,
    qty: column === 'sub' || column === 'appr' ? value : null,
    thisPeriod: column === 'subThis' ? value : null,
    pct: column === 'subPct' || column === 'apprPct' ? value : null,
  };
}

/** Two edits of the same item and side: the later replaces the earlier. */
export const sameSlot = (a: QtyEdit, b: QtyEdit) => a.itemId === b.itemId && a.which === b.which;

export type PeriodAction = 'submit' | 'timeRelated' | 'updates' | 'certify' | 'reopen' | 'delete';

/** The toolbar's actions for the selected application, in the toolbar's order. */
export function periodActions(period: PeriodSummary, writable: boolean, isAdmin: boolean, isLast: boolean): PeriodAction[] {
  const out: PeriodAction[] = [];
  if (!writable) return out;
  if (period.status === 'draft' && !period.histOnly) out.push('submit', 'timeRelated', 'updates');
  if (period.status === 'submitted') out.push('certify');
  if (period.status === 'submitted' || ((period.status === 'certified' || period.status === 'paid') && isAdmin)) out.push('reopen');
  if (isLast && (period.status === 'draft' || period.histOnly)) out.push('delete');
  return out;
}

/** Whether a start button shows: writable, and no application yet or the last one is not a draft. */
export function canStart(periods: PeriodSummary[], writable: boolean): boolean {
  if (!writable) return false;
  const last = periods[periods.length - 1];
  return !last || last.status !== 'draft';
}

/** The selection after a load: kept when it still exists, else the last application. */
export function keptSelection(periods: PeriodSummary[], selected: number | null): number | null {
  if (selected !== null && periods.some((p) => p.id === selected)) return selected;
  return periods.length ? periods[periods.length - 1].id : null;
}

/** The draft-update sources with their buttons and tips. */
export const DRAFT_SOURCES: { source: string; label: string; tip: string }[] = [
  { source: 'measurement', label: '⟲ from PMS/IR', tip: 'Applied = approved measurement sheets and IRs to the cut-off (remeasured items)' },
  { source: 'costPlus', label: '⟲ Cost-plus', tip: 'Cost-plus items = actual cost to the cut-off × (1 + fee %)' },
  { source: 'timeCharge', label: '⟲ Time charge', tip: 'Time-charge items = attendance × position rates' },
  { source: 'ps', label: '⟲ PS', tip: 'PS / PC items = instructed value to the cut-off' },
  { source: 'milestones', label: '⟲ Milestones', tip: 'Milestone items achieved and evidenced by the cut-off; stage items whose date has passed' },
  { source: 'engineering', label: '⟲ Engineering', tip: 'Engineering stage items = stage progress from deliverables' },
  { source: 'subcontracts', label: '⟲ Subcontracts', tip: 'Items linked to subcontracts = the subcontract quantities to the cut-off' },
];

/**
 * The items the filter leaves, in their order: those holding the typed text as
 * the BOQ window's find box reads it, with the summary rows above them. A blank
 * filter leaves every item.
 */
export function filteredItems(items: PeriodItem[], typed: string): PeriodItem[] {
  if (typed.trim() === '') return items;
  const byId = new Map(items.map((i) => [i.itemId, i]));
  const shown = new Set<number>();
  for (const item of items) {
    if (!matchesSearch(item, typed)) continue;
    for (let at: PeriodItem | undefined = item; at && !shown.has(at.itemId); at = at.parentId == null ? undefined : byId.get(at.parentId)) shown.add(at.itemId);
  }
  return items.filter((i) => shown.has(i.itemId));
}
