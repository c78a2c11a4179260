// The report documents, catalogue entries and page setup as the core sends them.
export type {
  PageSetup,
  ReportBlock,
  ReportColKind,
  ReportColumn,
  ReportDef,
  ReportDoc,
  ReportParams,
  ReportTable,
} from './generated/types';
