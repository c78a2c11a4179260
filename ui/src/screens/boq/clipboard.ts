// Rows pasted from a spreadsheet and items copied as tab-separated text.
import type { ImportRow, ItemRow } from '../../api/boq';

export interface PastedRow {
  ref: string;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  remarks: string;
}

type PasteField = keyof PastedRow;

const HEADER_NAMES: [PasteField, string[]][] = [
  ['ref', ['item', 'ref', 'boq id', 'no']],
  ['description', ['description']],
  ['unit', ['unit']],
  ['qty', ['qty', 'quantity']],
  ['rate', ['rate']],
  ['remarks', ['remarks', 'notes']],
];

const FIXED_COLUMNS: Record<PasteField, number> = { ref: 0, description: 1, unit: 2, qty: 3, rate: 4, remarks: 5 };

/** Whether a paste is ours to handle: text with a tab or a line feed. */
export function looksLikeRows(text: string): boolean {
  return text.includes('\t') || text.includes('\n') || text.includes('\r');
}

/**
 * The rows of a pasted block. A first line with a description cell is the
 * header (columns matched by name); otherwise the columns are fixed and every
 * line is data. Lines without a BOQ ID and a description are dropped.
 */
export function parsePastedRows(text: string): PastedRow[] {
  const lines = text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l) => l.split('\t').map((c) => c.trim()));
  if (lines.length === 0) return [];

  const first = lines[0].map((c) => c.toLowerCase());
  const found = {} as Record<PasteField, number>;
  for (const [field, names] of HEADER_NAMES) {
    const at = first.findIndex((cell) => names.some((n) => cell === n || cell.startsWith(n)));
    if (at >= 0) found[field] = at;
  }
  const hasHeader = found.description !== undefined;
  const columns = hasHeader ? found : FIXED_COLUMNS;
  const data = hasHeader ? lines.slice(1) : lines;

  const cell = (line: string[], field: PasteField) => {
    const at = columns[field];
    return at === undefined ? '' : (line[at] ?? '');
  };
  return data
    .map(
      (line): PastedRow => ({
        ref: cell(line, 'ref'),
        description: cell(line, 'description'),
        unit: cell(line, 'unit'),
        qty: cell(line, 'qty').replace(/,/g, ''),
        rate: cell(line, 'rate').replace(/,/g, ''),
        remarks: cell(line, 'remarks'),
      }),
    )
    .filter((r) => r.ref !== '' || r.description !== '');
}

/** A pasted row as the append command takes it: into the chosen bill, at the top level. */
export function toImportRow(row: PastedRow): ImportRow {
  return { billNo: null, ...row, isSubItem: false, isSummary: false };
}

const oneLine = (text: string) => text.replace(/\s+/g, ' ');

/** Selected items as tab-separated text with a header line, one line each. */
export function copyText(items: ItemRow[]): string {
  const lines = [['BOQ ID', 'Description', 'Unit', 'Qty', 'Rate', 'Amount', 'Remarks'].join('\t')];
  for (const i of items) {
    lines.push([i.ref, oneLine(i.description), i.unit, i.qty, i.rate, i.amount, oneLine(i.remarks)].join('\t'));
  }
  return lines.join('\n');
}
