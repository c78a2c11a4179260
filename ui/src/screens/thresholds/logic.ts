// The thresholds form and the issue list of the "Thresholds & issues" window.
import type { IssueRow, ThresholdsDto } from '../../api/control';

/** The four inputs as typed. */
export interface ThresholdsForm {
  cpi: string;
  spi: string;
  voAge: string;
  noticeDays: string;
}

export function formOf(t: ThresholdsDto): ThresholdsForm {
  return { cpi: t.cpi, spi: t.spi, voAge: String(t.voAge), noticeDays: String(t.noticeDays) };
}

/** A day input as sent: the typed whole number, else 0. */
export function dayNumber(text: string): number {
  const t = text.trim();
  if (!/^-?\d+$/.test(t)) return 0;
  const n = Number(t);
  return Number.isSafeInteger(n) ? n : 0;
}

/** What "Save thresholds" sends: CPI and SPI as typed, the days as numbers. */
export function dtoOf(form: ThresholdsForm): ThresholdsDto {
  return { cpi: form.cpi, spi: form.spi, voAge: dayNumber(form.voAge), noticeDays: dayNumber(form.noticeDays) };
}

/** Whether the inputs differ from the loaded thresholds. */
export function formDiffers(form: ThresholdsForm, loaded: ThresholdsDto): boolean {
  const sent = dtoOf(form);
  return sent.cpi !== loaded.cpi || sent.spi !== loaded.spi || sent.voAge !== loaded.voAge || sent.noticeDays !== loaded.noticeDays;
}

/** The answer of "Check now". */
export function refreshMessage(created: number): string {
  return created === 0 ? 'No new issues.' : `${created} new issue(s).`;
}

/** The issues shown: resolved and closed ones only when asked for. */
export function visibleIssues(rows: IssueRow[], showAll: boolean): IssueRow[] {
  return showAll ? rows : rows.filter((r) => r.status !== 'resolved' && r.status !== 'closed');
}

export const STATUS_OPTIONS: { value: string; label: string }[] = [
  { value: 'open', label: 'Open' },
  { value: 'assigned', label: 'Assigned' },
  { value: 'resolved', label: 'Resolved' },
  { value: 'closed', label: 'Closed' },
];

export const CHECKS_HELP =
  'Checks: CPI and SPI against the thresholds, VOs pending too long, notices close to or past their time-bar, claims and bonds needing attention, PS / PC over allowance, overdue IPCs and payments, overdue subcontract payments. Issues that no longer apply are resolved automatically.';
