// What the dashboard window decides, apart from drawing it: the section table
// and its picker, the cut-off argument, the change check's text, the texts of
// tiles, the labels of stored keys in its tables and the cash-flow chart's
// series. Every figure is a text of the core.
import type { ChartSeries } from '../../components/LineChart';
import { formatMoney } from '../../components/decimalText';
import { labelOf, type LabelKind } from '../../components/statusLabels';
import type { DashSection, ReportBlock } from '../../api/dashboard';

/** The sections of the dashboard, in their standard order, with their titles. */
export const SECTIONS: readonly { key: string; title: string }[] = [
  { key: 'exec', title: 'Executive summary' },
  { key: 'key', title: 'Key figures' },
  { key: 'attention', title: 'Attention points' },
  { key: 'ew', title: 'Early warnings' },
  { key: 'av', title: 'Anticipated variations' },
  { key: 'concerns', title: 'Areas of concern' },
  { key: 'remarks', title: 'Remarks & commentary' },
  { key: 'contract', title: 'Contract & time' },
  { key: 'retention', title: 'Retention, advance & deductions' },
  { key: 'ipc', title: 'IPA & IPC summary' },
  { key: 'by_bill', title: 'Approved payment by main category' },
  { key: 'variations', title: 'Variations' },
  { key: 'ps', title: 'Provisional sums' },
  { key: 'pc', title: 'Prime cost sums' },
  { key: 'cost', title: 'Cost performance' },
  { key: 'cashflow', title: 'Cash flow & S-curve' },
  { key: 'subcontractors', title: 'Subcontractors' },
  { key: 'claims', title: 'Claims, EOT & risks' },
  { key: 'other', title: 'Other information' },
  { key: 'compared', title: 'Projects compared' },
];

export const ALL_KEYS: readonly string[] = SECTIONS.map((s) => s.key);

/** The sections a reader of the executive view sees, in its order. */
export const EXECUTIVE_VIEW: readonly string[] = ['exec', 'key', 'attention', 'ew', 'av', 'concerns', 'ipc', 'cost', 'compared'];

export function sectionTitle(key: string): string {
  return SECTIONS.find((s) => s.key === key)?.title ?? key;
}

/** One line of the section picker. */
export interface PickerLine {
  key: string;
  title: string;
  ticked: boolean;
}

function lines(first: readonly string[], ticked: (key: string) => boolean): PickerLine[] {
  const seen = new Set<string>();
  const out: PickerLine[] = [];
  for (const key of [...first, ...ALL_KEYS]) {
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ key, title: sectionTitle(key), ticked: ticked(key) });
  }
  return out;
}

/** The picker's lines: the visible keys first in their order, then the others in table order. */
export function pickerLines(visible: readonly string[]): PickerLine[] {
  const shown = new Set(visible);
  return lines(visible, (key) => shown.has(key));
}

/** "Executive view": its nine keys ticked and first, the rest after in table order. */
export function executiveLines(): PickerLine[] {
  const chosen = new Set(EXECUTIVE_VIEW);
  return lines(EXECUTIVE_VIEW, (key) => chosen.has(key));
}

/** "Show all": every key ticked, in table order. */
export function allLines(): PickerLine[] {
  return lines([], () => true);
}

/** ↑ (-1) and ↓ (+1): the line swapped with its neighbour; nothing at the ends. */
export function moveLine(list: PickerLine[], index: number, by: -1 | 1): PickerLine[] {
  const other = index + by;
  if (index < 0 || index >= list.length || other < 0 || other >= list.length) return list;
  const next = [...list];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

/** "Apply": the ticked keys in the listed order. */
export function appliedKeys(list: PickerLine[]): string[] {
  return list.filter((l) => l.ticked).map((l) => l.key);
}

/** The cards shown: each key of the layout in order for which the view has a section. */
export function shownSections(sections: readonly DashSection[], visible: readonly string[]): DashSection[] {
  const byKey = new Map<string, DashSection>();
  for (const s of sections) if (!byKey.has(s.key)) byKey.set(s.key, s);
  return visible.flatMap((key) => byKey.get(key) ?? []);
}

/** The cut-off choice: the latest position, one IPC's cut-off, or a typed date. */
export type CutoffChoice = { kind: 'latest' } | { kind: 'ipc'; no: number; date: string } | { kind: 'date' };

/** The cut-off sent with the view and the export: null for the latest position and for an empty date. */
export function cutoffArgument(choice: CutoffChoice, typed: string): string | null {
  if (choice.kind === 'latest') return null;
  if (choice.kind === 'ipc') return choice.date;
  return typed.trim() === '' ? null : typed.trim();
}

/** The compact JSON of [project id, version] pairs, the form the view's `versions` is compared in. */
export function versionsText(pairs: readonly (readonly [number, number])[]): string {
  return JSON.stringify(pairs);
}

/** A tile's value as shown: money grouped with two decimals (cut), the other kinds as they come. */
export function tileValue(tile: { kind: string; value: string }): string {
  return tile.kind === 'money' ? formatMoney(tile.value) : tile.value;
}

export function exportFileName(cutoff: string): string {
  return `Cost dashboard ${cutoff}.xlsx`;
}

/** The chosen path with ".xlsx" added when it does not end so (in any letter case). */
export function withXlsx(path: string): string {
  return /\.xlsx$/i.test(path) ? path : `${path}.xlsx`;
}

export function projectLabel(p: { code: string; name: string }): string {
  return `${p.code} — ${p.name}`;
}

/** The project a window opens for: the alert's project when given, else the view's first. */
export function targetProject(projectIds: readonly number[], alertProject?: number | null): number | null {
  return alertProject ?? projectIds[0] ?? null;
}

/** Whether the window opens at once: the open projects are exactly the target. */
export function opensAtOnce(openIds: readonly number[], target: number): boolean {
  return openIds.length === 1 && openIds[0] === target;
}

const CHART_LINES: { name: string; colour: string; dashed?: boolean }[] = [
  { name: 'Planned value', colour: '#1f3a5f' },
  { name: 'Certified (EV)', colour: '#1d7a46' },
  { name: 'Actual cost', colour: '#b42318' },
  { name: 'Paid', colour: '#1f6fb2', dashed: true },
];

/** The cash-flow chart of a section: its first block when that is a table, else none. */
export function cashflowChart(blocks: readonly ReportBlock[]): { months: string[]; series: ChartSeries[] } | null {
  const first = blocks[0];
  if (!first || first.type !== 'table') return null;
  const months = first.rows.map((r) => r[0] ?? '');
  const series = CHART_LINES.map((line, i) => ({ ...line, values: first.rows.map((r) => r[i + 1] ?? '') }));
  return { months, series };
}

/** The sections whose "Status" column holds stored keys, with the kind of key. */
const STATUS_KINDS: Readonly<Record<string, LabelKind>> = { ipc: 'period', variations: 'variation' };

/** A section's blocks as drawn: the "Status" column of the IPC and variation tables through its labels. */
export function labelledBlocks(sectionKey: string, blocks: readonly ReportBlock[]): ReportBlock[] {
  const kind = STATUS_KINDS[sectionKey];
  if (!kind) return [...blocks];
  return blocks.map((b) => {
    if (b.type !== 'table') return b;
    const at = b.columns.findIndex((c) => c.label === 'Status');
    if (at < 0) return b;
    return { ...b, rows: b.rows.map((r) => r.map((cell, i) => (i === at ? labelOf(kind, cell) : cell))) };
  });
}
