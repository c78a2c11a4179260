// What the variations window makes of the core's rows: the counts by status,
// the type and rate texts of a line, and the actions each status offers.
import type { VariationRow, VoLineRow } from '../../api/change';
import { formatRate } from '../../components/decimalText';
import { labelOf } from '../../components/statusLabels';

const COUNTED: string[] = ['approved', 'pending', 'draft', 'rejected'];

/** "Approved: 2" and so on, in the order approved, pending, draft, rejected; statuses without variations left out. */
export function statusCounts(rows: VariationRow[]): string[] {
  return COUNTED.map((s) => [s, rows.filter((r) => r.status === s).length] as const)
    .filter(([, n]) => n > 0)
    .map(([s, n]) => `${labelOf('variation', s)}: ${n}`);
}

export const MODE_LABELS: [string, string][] = [
  ['add', 'Add work'],
  ['omit', 'Omit work'],
  ['rate', 'Rate change'],
];

export function modeLabel(mode: string): string {
  return MODE_LABELS.find(([m]) => m === mode)?.[1] ?? mode;
}

/** The rate cell: an addition's rate, an omission's original rate, a rate change as "original → new". */
export function rateText(line: Pick<VoLineRow, 'mode' | 'rate' | 'originalRate'>): string {
  if (line.mode === 'omit') return formatRate(line.originalRate);
  if (line.mode === 'rate') return [formatRate(line.originalRate), '→', formatRate(line.rate)].filter(Boolean).join(' ');
  return formatRate(line.rate);
}

export type VariationAction = 'submit' | 'delete' | 'withdraw' | 'approve' | 'reject' | 'reopen';

/** The transitions a variation in this status offers, in toolbar order. */
export function actionsFor(status: string): VariationAction[] {
  switch (status) {
    case 'draft':
      return ['submit', 'delete'];
    case 'pending':
      return ['withdraw', 'approve', 'reject'];
    default:
      return ['reopen'];
  }
}

export const ACTION_LABELS: Record<VariationAction, string> = {
  submit: 'Submit',
  delete: 'Delete',
  withdraw: 'Withdraw',
  approve: 'Approve',
  reject: 'Reject',
  reopen: 'Reopen',
};

/** Header and lines can be changed in every status but approved. */
export function isEditable(status: string): boolean {
  return status !== 'approved';
}

export function integrationText(integration: string): string {
  return integration === 'same' ? 'Integrated in the same bill.' : 'Integrated in the separate Variations bill.';
}

export function registerFileName(code: string): string {
  return `${code} VO register.xlsx`;
}

/** The selection kept after a reload: the same variation while it is listed, else none. */
export function keptSelection(rows: VariationRow[], id: number | null): number | null {
  return id !== null && rows.some((r) => r.id === id) ? id : null;
}
