// What the forensic compare shows: the two applications proposed, the rate
// column and the total line.
import type { ForensicRow, ForensicView } from '../../api/audit';
import type { PeriodSummary } from '../../api/periods';
import { compareDecimal, formatRate } from '../../components/decimalText';

/** "From" and "To": the last two applications by number (the only one twice); null without applications. */
export function proposedPair(periods: Pick<PeriodSummary, 'id' | 'no'>[]): { from: number; to: number } | null {
  const sorted = [...periods].sort((a, b) => a.no - b.no);
  if (sorted.length === 0) return null;
  const to = sorted[sorted.length - 1];
  const from = sorted.length > 1 ? sorted[sorted.length - 2] : to;
  return { from: from.id, to: to.id };
}

/** One rate when both are equal, else the rate of A, an arrow and the rate of B. */
export function rateText(row: Pick<ForensicRow, 'rateA' | 'rateB'>): string {
  return compareDecimal(row.rateA, row.rateB) === 0 ? formatRate(row.rateA) : `${formatRate(row.rateA)} → ${formatRate(row.rateB)}`;
}

/** A change shown in red: its text starts with "-". */
export function isDecrease(text: string): boolean {
  return text.startsWith('-');
}

export function totalLabel(view: Pick<ForensicView, 'rows'>): string {
  return `Total (${view.rows.length} item(s) changed)`;
}
