// The subcontracts window's own rules: the split column, the toolbar sums,
// which quantity edits are sent, today's local date, the labels.
import type { CommandResult } from '../../api/client';
import { addMoney } from '../../components/decimalText';
import type { ScLine, SubcontractRow } from '../../api/subcontracts';

/** "40 %", "qty 12.5" or nothing. */
export function splitText(line: Pick<ScLine, 'splitPct' | 'splitQty'>): string {
  if (line.splitPct !== null) return `${line.splitPct} %`;
  if (line.splitQty !== null) return `qty ${line.splitQty}`;
  return '';
}

/** The toolbar's three sums over the list, added exactly in cents. */
export function listSums(rows: SubcontractRow[]): { value: string; certified: string; retentionHeld: string } {
  return {
    value: addMoney(rows.map((r) => r.value)),
    certified: addMoney(rows.map((r) => r.certified)),
    retentionHeld: addMoney(rows.map((r) => r.retentionHeld)),
  };
}

/** The edit a "To date" input sends when it loses focus: none when its text is the one received. */
export function changedQuantity(lineId: number, received: string, typed: string) {
  if (typed === received) return null;
  return { lineId, qtyCum: typed, thisQty: null };
}

/** Today's date in the local time zone, YYYY-MM-DD (not the UTC date). */
export { localDateText as localToday } from '../../components/localDate';

/** The BOQ items the assign dialog offers: reference and description containing the filter, at most `limit`. */
export function filterItems<T extends { ref: string; description: string }>(items: T[], filter: string, limit = 500): T[] {
  const f = filter.trim().toLowerCase();
  const out: T[] = [];
  for (const item of items) {
    if (out.length >= limit) break;
    if (!f || `${item.ref} ${item.description}`.toLowerCase().includes(f)) out.push(item);
  }
  return out;
}

export const PAYMENT_TYPES: Record<string, string> = { retention: 'Retention release', advance: 'Advance', interim: 'Interim' };

export const ACTION_LABELS: Record<string, string> = { submit: 'Submit', certify: 'Certify', delete: 'Delete', reopen: 'Reopen' };

/** The actions a certificate offers in its status. */
export function certActions(status: string): string[] {
  if (status === 'draft') return ['submit', 'certify', 'delete'];
  if (status === 'submitted') return ['certify'];
  if (status === 'certified' || status === 'paid') return ['reopen'];
  return [];
}

/** A pool member as the choice shows it: the name and, when set, the trade in brackets. */
export function memberLabel(m: { name: string; trade: string }): string {
  return m.trade ? `${m.name} (${m.trade})` : m.name;
}

/** Empty text becomes null, as the optional decimals of a line are sent. */
export function blankToNull(text?: string | null): string | null {
  return text == null || text.trim() === '' ? null : text;
}

/** A change through the window's runner: its result, or null after a failure (shown in the banner). */
export type RunChange = <T>(run: (version: number) => Promise<CommandResult<T>>) => Promise<T | null>;
