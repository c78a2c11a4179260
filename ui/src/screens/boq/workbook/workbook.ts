// The workbook records of the BOQ screen's import and export, and the texts
// the screen shows about them. Money and quantities stay decimal text.
import { counted } from '../../../components/counted';
import type { BillRow, BoqView, ImportRow } from '../../../api/boq';
import type { FileFilter } from '../../../api/types';

/** One bill of a previewed BOQ: `computed` is the sum of qty × rate, `stated` the amount column's total. */
export type ImportBill = {
  no: string;
  name: string;
  items: number;
  computed: string;
  stated: string;
};

/** Something the reader noticed: severity "info" or "warning". */
export type ImportFinding = {
  severity: string;
  area: string;
  text: string;
  fix: string;
};

/** What `preview_boq_import` answers and `import_boq_preview` takes back unchanged. */
export type ImportPreview = {
  rows: ImportRow[];
  bills: ImportBill[];
  findings: ImportFinding[];
};

/** The answer of `import_boq_updates`. */
export type UpdateSummary = {
  changedCells: number;
  unknownKeys: number;
  view: BoqView;
};

export const BOQ_IMPORT_FILTER: FileFilter = { name: 'BOQ (Excel or PDF)', extensions: ['xlsx', 'xlsm', 'xls', 'xlsb', 'ods', 'pdf'] };
export const EXCEL_WORKBOOK_FILTER: FileFilter = { name: 'Excel workbook', extensions: ['xlsx'] };

/** The proposed name of an export: the project code, " BOQ", " (for editing)" for the editable one. */
export function exportFileName(code: string, forEditing: boolean): string {
  return `${code} BOQ${forEditing ? ' (for editing)' : ''}.xlsx`;
}

/** The part of a path after its last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function isPdfPath(path: string): boolean {
  return path.toLowerCase().endsWith('.pdf');
}

/** The bill of the view that a previewed bill adds to (numbers compared in upper case), if any. */
export function matchingBill(bills: readonly BillRow[], no: string): BillRow | undefined {
  const key = no.toUpperCase();
  return bills.find((b) => b.no.toUpperCase() === key);
}

const billKey = (no: string | null | undefined) => (no ?? '').trim().toUpperCase();

/** The reader's finding on a sheet in which no row has a quantity; the sheet's name is the bill's. */
const NO_QUANTITIES = /^No quantities were found in sheet (.*): check the column headers\.$/;

/**
 * Which previewed bills are ticked for import at first: all but a bill whose
 * sheet the reader found without any quantity (its columns were most likely misread).
 */
export function defaultTicks(preview: ImportPreview): boolean[] {
  const unpriced = new Set<string>();
  for (const f of preview.findings) {
    if (NO_QUANTITIES.test(f.text)) unpriced.add(f.area.trim());
  }
  return preview.bills.map((b) => !unpriced.has(b.name));
}

/**
 * The preview with only the ticked bills: a row stays unless every previewed
 * bill of its number is unticked. With every bill ticked, the preview itself.
 */
export function tickedPreview(preview: ImportPreview, ticks: readonly boolean[]): ImportPreview {
  if (preview.bills.every((_, i) => ticks[i] !== false)) return preview;
  const kept = new Set<string>();
  const listed = new Set<string>();
  preview.bills.forEach((b, i) => {
    listed.add(billKey(b.no));
    if (ticks[i] !== false) kept.add(billKey(b.no));
  });
  const keep = (no: string | null | undefined) => !listed.has(billKey(no)) || kept.has(billKey(no));
  return {
    rows: preview.rows.filter((r) => keep(r.billNo)),
    bills: preview.bills.filter((_, i) => ticks[i] !== false),
    findings: preview.findings,
  };
}

export function billNote(bills: readonly BillRow[], no: string): string {
  const bill = matchingBill(bills, no);
  return bill ? `adds to bill ${bill.no}` : 'new bill';
}

export function importedText(rows: number): string {
  return `${counted(rows, 'row')} imported. Undo removes them in one step.`;
}

export function updatedText(summary: Pick<UpdateSummary, 'changedCells' | 'unknownKeys'>): string {
  const { changedCells: n, unknownKeys: unknown } = summary;
  const missing = unknown > 0 ? `; ${counted(unknown, 'row')} not found in this project` : '';
  return `${counted(n, 'cell')} updated${missing}. Undo reverses the whole import.`;
}
