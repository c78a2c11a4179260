// What the dashboard inputs editor decides, apart from drawing it: its table
// columns, tab and form titles, cell texts, the values a save sends and the
// lines of the upload question. The fields come from the core's catalogue.
import { formatMoney } from '../../components/decimalText';
import type { InputField, InputRow, InputType, UploadSummary } from '../../api/dashboard';

/** Long fields shown in the table; the other long fields are seen in the form only. */
const LONG_SHOWN = new Set(['description', 'text', 'information']);

/** The table's fields: the type's fields in order, long ones only when they are the row's main text. */
export function tableFields(type: InputType): InputField[] {
  return type.fields.filter((f) => f.kind !== 'long' || LONG_SHOWN.has(f.key));
}

export function tabLabel(type: InputType, rows: readonly InputRow[] | undefined): string {
  return `${type.label} (${rows?.length ?? 0})`;
}

export function formTitle(type: InputType, isNew: boolean): string {
  return `${type.label} — ${isNew ? 'new' : 'edit'}`;
}

/** A cell: money with a value grouped with two decimals (cut), the rest as listed. */
export function inputCell(field: InputField, value: string | undefined): string {
  const text = value ?? '';
  return field.kind === 'money' && text !== '' ? formatMoney(text) : text;
}

/** What a form field shows: the value held, or for a select without one its first option. */
export function shownValue(field: InputField, values: Record<string, string>): string {
  const held = values[field.key];
  if (field.kind === 'select') return held !== undefined && held !== '' ? held : (field.options[0] ?? '');
  return held ?? '';
}

/**
 * The values a form starts from: a stored row's listed values, nothing for a
 * new row. Editing sets a key; a field never touched stays out, so a select
 * showing its first option is not sent until it is changed.
 */
export function startValues(row: InputRow | null): Record<string, string> {
  return row ? { ...row.values } : {};
}

export function uploadLines(summary: readonly UploadSummary[]): string[] {
  return summary.map((s) => `${s.label}: ${s.new} new, ${s.updates} update(s)`);
}
