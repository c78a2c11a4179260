// The commercial audit, the QS calendar and the two project comparisons as the
// core sends them: amounts and quantities are decimal text, dates "YYYY-MM-DD".
export type {
  AgendaEntry,
  AuditFinding,
  AuditRun,
  CalendarView,
  ConsolidatedRow,
  ConsolidatedView,
  ForensicRow,
  ForensicView,
  QsTask,
} from './generated/types';
