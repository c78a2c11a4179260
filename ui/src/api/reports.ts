// The report documents, catalogue entries and page setup as the core sends
// them. A document's blocks are read through the union below (each block
// carries the fields of its type only).
import type { ReportColumn, ReportDoc as WireDoc } from './generated/types';

export type { PageSetup, ReportColKind, ReportColumn, ReportDef, ReportParams } from './generated/types';

export type ReportBlock =
  | { type: 'heading'; text: string }
  | { type: 'text'; text: string }
  | { type: 'fields'; pairs: [string, string][] }
  | { type: 'table'; columns: ReportColumn[]; rows: string[][]; strong: number[]; total: string[] | null };

export type ReportDoc = Omit<WireDoc, 'blocks'> & { blocks: ReportBlock[] };
