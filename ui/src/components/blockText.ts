// The texts of report blocks as the block view shows them, kept apart so that
// they are tested alone: money grouped with two decimals, cut and never
// rounded; percentages with " %"; field values that read as amounts grouped.
import type { ReportColKind } from '../api/reports';
import { formatMoney } from './decimalText';

/** A table cell: money grouped with two decimals, pct with " %", the rest as it stands. */
export function blockCell(text: string, kind: ReportColKind | undefined): string {
  if (text === '') return '';
  if (kind === 'money') return formatMoney(text);
  if (kind === 'pct') return `${text} %`;
  return text;
}

/** Money, number and pct columns are aligned to the end. */
export function isEndColumn(kind: ReportColKind | undefined): boolean {
  return kind === 'money' || kind === 'number' || kind === 'pct';
}

const FIELD_AMOUNT = /^(-?\d+\.\d{2})( \(.*\))?$/;

/**
 * A field value that reads as an amount (optional minus, digits, exactly two
 * decimals), alone or followed by a note in parentheses ("-334089.96 (-12.3 %)"),
 * has the amount grouped.
 */
export function blockFieldValue(text: string): string {
  const m = FIELD_AMOUNT.exec(text);
  return m ? `${formatMoney(m[1])}${m[2] ?? ''}` : text;
}
