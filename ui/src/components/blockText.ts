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

/** A field value that reads as an amount (optional minus, digits, exactly two decimals) is grouped. */
export function blockFieldValue(text: string): string {
  return /^-?\d+\.\d{2}$/.test(text) ? formatMoney(text) : text;
}
