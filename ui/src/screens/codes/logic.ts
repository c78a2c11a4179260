// The texts of the codes window: scopes, option lists, deletion questions,
// creation times and the rows of a baseline comparison.
import type { BaselineDiff } from '../../api/boq';
import { formatMoney, formatNumber } from '../../components/decimalText';

/** "global" for a workspace-wide row, else "project". */
export function scopeLabel(projectId: number | null): string {
  return projectId === null ? 'global' : 'project';
}

/** The options box of a list field, split at every comma (the core trims them and drops empty ones). */
export function splitOptions(text: string): string[] {
  return text.split(',');
}

/** A stored RFC 3339 time in the user's local time; a text that is no time as it is. */
export function localTime(at: string): string {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return at;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

const everywhere = (projectId: number | null) => (projectId === null ? 'every item of every project' : 'every item of this project');

export function deleteTypeQuestion(name: string, projectId: number | null): string {
  return `Delete the code type “${name}”? Its codes are cleared from ${everywhere(projectId)}; this cannot be undone.`;
}

export function deleteValueQuestion(code: string, projectId: number | null): string {
  return `Delete the code “${code}”? It is cleared from ${everywhere(projectId)}; this cannot be undone.`;
}

export function deleteResourceQuestion(name: string, projectId: number | null): string {
  return `Delete “${name}”? They are removed as the responsible person from ${everywhere(projectId)}; this cannot be undone.`;
}

export const CONTRACT_WARNING = 'It is the contract baseline: the original sum will come from the current BOQ.';

/** The heading over a comparison. */
export function comparisonHeading(name: string, rows: number): string {
  return `Current BOQ compared with “${name}” — ${rows} difference${rows === 1 ? '' : 's'}`;
}

const pair = (before: string | null, now: string | null) =>
  `${before === null ? '—' : formatNumber(before)} → ${now === null ? '—' : formatNumber(now)}`;

/** The shown cells of one comparison row. */
export function comparisonCells(diff: BaselineDiff): { qty: string; rate: string; difference: string } {
  return { qty: pair(diff.baselineQty, diff.currentQty), rate: pair(diff.baselineRate, diff.currentRate), difference: formatMoney(diff.difference) };
}
