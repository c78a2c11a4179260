// The column catalogue of the BOQ grid and the text each cell shows.
import type { BillRow, CellEdit, CodeType, CodeValue, ItemRow, Resource, Udf } from '../../api/boq';
import { formatMoney, formatNumber, formatRate } from '../../components/decimalText';
import { basisLabel } from '../../subsystems/boq/boqLabels';

export type ColumnKind = 'text' | 'number' | 'money';

export interface BoqColumn {
  id: string;
  label: string;
  kind: ColumnKind;
  width: number;
}

/** What the grid uses of a code type: its values are shown by their code. */
export type GridCodeType = Pick<CodeType, 'id' | 'projectId' | 'name'> & { values: Pick<CodeValue, 'id' | 'code' | 'description'>[] };
export type GridUdf = Pick<Udf, 'id' | 'name' | 'type' | 'options'>;
export type GridResource = Pick<Resource, 'id' | 'name'>;

/** The project's code types, user-defined fields and resources (empty until they are loaded). */
export interface Extras {
  codeTypes: GridCodeType[];
  udfs: GridUdf[];
  resources: GridResource[];
}

export const NO_EXTRAS: Extras = { codeTypes: [], udfs: [], resources: [] };

export const FIXED_COLUMNS: BoqColumn[] = [
  { id: 'ref', label: 'BOQ ID', kind: 'text', width: 120 },
  { id: 'description', label: 'Description', kind: 'text', width: 380 },
  { id: 'unit', label: 'Unit', kind: 'text', width: 110 },
  { id: 'qty', label: 'Qty', kind: 'number', width: 120 },
  { id: 'rate', label: 'Rate', kind: 'number', width: 120 },
  { id: 'amount', label: 'Amount', kind: 'money', width: 120 },
  { id: 'budget', label: 'Budget', kind: 'money', width: 120 },
  { id: 'basis', label: 'Valuation basis', kind: 'text', width: 110 },
  { id: 'feePct', label: 'Fee %', kind: 'number', width: 120 },
  { id: 'section', label: 'Section', kind: 'text', width: 110 },
  { id: 'activityCode', label: 'Activity code', kind: 'text', width: 110 },
  { id: 'resourceId', label: 'Responsible', kind: 'text', width: 110 },
  { id: 'remarks', label: 'Remarks & links', kind: 'text', width: 220 },
  { id: 'bill', label: 'Bill', kind: 'text', width: 110 },
];

/** The fixed columns, then one per code type and one per user-defined field. */
export function columnCatalogue(extras: Extras = NO_EXTRAS): BoqColumn[] {
  return [
    ...FIXED_COLUMNS,
    ...extras.codeTypes.map((t): BoqColumn => ({ id: `code:${t.id}`, label: `Code: ${t.name}`, kind: 'text', width: 110 })),
    ...extras.udfs.map((u): BoqColumn => ({ id: `udf:${u.id}`, label: u.name, kind: u.type === 'number' ? 'number' : 'text', width: 110 })),
  ];
}

/** Whether a cell of this column can be edited for this item (with write access). */
export function isEditable(item: ItemRow, columnId: string): boolean {
  if (columnId === 'amount' || columnId === 'bill') return false;
  if (item.isSummary && (columnId === 'qty' || columnId === 'rate' || columnId === 'budget')) return false;
  return true;
}

/** The cell's text as an editor starts from it, and as an edit is compared with. */
export function editText(item: ItemRow, columnId: string): string {
  if (columnId.startsWith('udf:')) return item.udf[columnId.slice(4)] ?? '';
  if (columnId.startsWith('code:')) {
    const v = item.codes[columnId.slice(5)];
    return v === undefined ? '' : String(v);
  }
  if (columnId === 'resourceId') return item.resourceId === null ? '' : String(item.resourceId);
  const v = (item as unknown as Record<string, unknown>)[columnId];
  return v === null || v === undefined ? '' : String(v);
}

/** The edit to queue when a cell's editing ends with this text; null when the text is the cell's current one. */
export function cellEditFor(item: ItemRow, columnId: string, text: string): CellEdit | null {
  return text === editText(item, columnId) ? null : { itemId: item.id, field: columnId, value: text };
}

/** The item with one cell set to a new text, as the grid shows it before the answer arrives. */
export function withLocalEdit(item: ItemRow, columnId: string, text: string): ItemRow {
  if (columnId.startsWith('udf:')) return { ...item, udf: { ...item.udf, [columnId.slice(4)]: text } };
  if (columnId.startsWith('code:') || columnId === 'resourceId') return item;
  return { ...item, [columnId]: text };
}

export interface CellContext {
  billsById: Map<number, BillRow>;
  extras: Extras;
  decimals: number;
}

/** The text a cell shows. */
export function cellText(item: ItemRow, column: BoqColumn, ctx: CellContext): string {
  const id = column.id;
  switch (id) {
    case 'qty':
      return formatNumber(item.qty);
    case 'rate':
      return formatRate(item.rate);
    case 'feePct':
      return formatNumber(item.feePct);
    case 'amount':
      return formatMoney(item.amount, ctx.decimals);
    case 'budget':
      return formatMoney(item.budget, ctx.decimals);
    case 'basis':
      return item.basis ? basisLabel(item.basis) : '';
    case 'resourceId': {
      if (item.resourceId === null) return '';
      return ctx.extras.resources.find((r) => r.id === item.resourceId)?.name ?? String(item.resourceId);
    }
    case 'bill':
      return ctx.billsById.get(item.billId)?.no ?? '';
  }
  if (id.startsWith('code:')) {
    const valueId = item.codes[id.slice(5)];
    if (valueId === undefined) return '';
    const type = ctx.extras.codeTypes.find((t) => `code:${t.id}` === id);
    return type?.values.find((v) => v.id === valueId)?.code ?? String(valueId);
  }
  if (id.startsWith('udf:')) {
    const value = item.udf[id.slice(4)] ?? '';
    return column.kind === 'number' ? formatNumber(value) : value;
  }
  return editText(item, id);
}

export interface TextRun {
  text: string;
  href?: string;
}

const LINK = /(?:https?:\/\/|www\.)[^\s<>"'`]*/gi;

/** Remarks split into plain runs and links (http://, https:// or www.; trailing ")", ",", "." and ";" left out). */
export function linkRuns(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let at = 0;
  for (const m of text.matchAll(LINK)) {
    const start = m.index ?? 0;
    const link = m[0].replace(/[),.;]+$/, '');
    if (link.length === 0 || /^(https?:\/\/|www\.)$/i.test(link)) continue;
    if (start > at) runs.push({ text: text.slice(at, start) });
    runs.push({ text: link, href: /^www\./i.test(link) ? `https://${link}` : link });
    at = start + link.length;
  }
  if (at < text.length) runs.push({ text: text.slice(at) });
  return runs;
}
