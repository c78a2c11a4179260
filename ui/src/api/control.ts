// Cost control as the core sends it: the CVR, the cost report, the thresholds
// and the issues. Money is decimal text with two places; percentages are
// decimal text without trailing zeros.
export type {
  CostReportView,
  CostRow,
  CvrRow,
  CvrView,
  IssueRow,
  ThresholdsDto,
} from './generated/types';
