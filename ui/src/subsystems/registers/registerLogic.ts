// What the registers and notices windows make of the core's texts: money and
// value display, tab labels, file names, time-bar labels, filtering.
import { fileNamePart } from '../../components/fileName';
import type { ColDef, Notice, NoticeTemplate, RegisterRowView, TimeBar } from '../../api/registers';

const PLAIN = /^(-?)(\d+)(?:\.(\d*))?$/;

/**
 * Money as the registers show it: a plain decimal with its whole part grouped
 * in threes and exactly two decimals, the fraction cut, not rounded; the minus
 * stays unless every digit is zero. Any other text is shown as it stands.
 */
export function registerMoney(text: string): string {
  const m = PLAIN.exec(text);
  if (!m) return text;
  const [, minus, whole, fraction = ''] = m;
  const allZero = /^0*$/.test(whole) && /^0*$/.test(fraction);
  const grouped = whole.replace(/^0+(?=\d)/, '').replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const cents = fraction.padEnd(2, '0').slice(0, 2);
  return `${minus && !allZero ? '-' : ''}${grouped}.${cents}`;
}

/** A value as the table and the editor show it. */
export function displayValue(col: ColDef, value: string | undefined): string {
  if (value === undefined || value === '') return '';
  if (col.kind === 'money') return registerMoney(value);
  if (col.kind === 'pct') return `${value} %`;
  return value;
}

/** The tab of a register: its name without a trailing parenthesis, then its row count. */
export function tabLabel(name: string, rows: number): string {
  let label = name;
  if (label.endsWith(')')) {
    const at = label.indexOf(' (');
    if (at >= 0) label = label.slice(0, at);
  }
  return rows > 0 ? `${label} (${rows})` : label;
}

/** "P-100 Claims & EOT.xlsx": the code, a space and the name, as a file name holds them. */
export function registerFileName(code: string, name: string): string {
  return `${fileNamePart(`${code} ${name}`)}.xlsx`;
}

export function letterFileName(code: string, no: string): string {
  return `${fileNamePart(`${code} ${no}`)}.docx`;
}

const SHOWN_LONG = new Set(['description', 'event', 'subject', 'work', 'reason']);

/** The columns of the table: every column but the long ones, of which only a few are shown. */
export function shownColumns(cols: ColDef[]): ColDef[] {
  return cols.filter((c) => c.kind !== 'long' || SHOWN_LONG.has(c.key));
}

/** Rows whose JSON text, lower-cased, holds the filter, lower-cased. */
export function filterRows(rows: RegisterRowView[], filter: string): RegisterRowView[] {
  const f = filter.toLowerCase();
  if (!f) return rows;
  return rows.filter((r) => JSON.stringify(r).toLowerCase().includes(f));
}

export const NUMERIC_KINDS = new Set(['money', 'number', 'int', 'pct']);

export type TimeBarTone = 'ok' | 'accent' | 'bad';

/** The label of a notice's time bar and its colour; none for no time bar. */
export function timeBarLabel(bar: TimeBar | null): { text: string; tone: TimeBarTone } | null {
  if (!bar) return null;
  switch (bar.state) {
    case 'inTime':
      return { text: 'in time', tone: 'ok' };
    case 'open':
      return { text: `${bar.days} day(s) left`, tone: 'accent' };
    case 'late':
      return { text: `late by ${bar.days} day(s)`, tone: 'bad' };
    case 'barred':
      return { text: `time-barred ${bar.days} day(s) ago`, tone: 'bad' };
    default:
      return null;
  }
}

/** What the "Sent" column shows: the date unless the notice is a draft. */
export function sentText(n: Notice): string {
  return n.status === 'draft' ? '' : (n.date ?? '');
}

export function templateLabel(t: NoticeTemplate): string {
  return t.clause ? `${t.clause} — ${t.title}` : t.title;
}

/** The forms in the order they first occur, each with its templates. */
export function templatesByForm(templates: NoticeTemplate[]): [string, NoticeTemplate[]][] {
  const groups = new Map<string, NoticeTemplate[]>();
  for (const t of templates) {
    const list = groups.get(t.form) ?? [];
    list.push(t);
    groups.set(t.form, list);
  }
  return [...groups.entries()];
}

/** A claim's label in the notice editor: its reference and event, cut to 60 characters. */
export function claimLabel(row: RegisterRowView): string {
  return `${row.ref} ${row.values.event ?? ''}`.slice(0, 60);
}

/** Days typed into a form: a number, else 0. */
export function daysOf(text: string): number {
  const n = Number(text);
  return text.trim() !== '' && Number.isFinite(n) ? Math.trunc(n) : 0;
}
