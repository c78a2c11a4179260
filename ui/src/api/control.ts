// Cost control as the core sends it: the CVR, the cost report, the thresholds
// and the issues. Money is decimal text with two places; percentages are
// decimal text without trailing zeros.
export type {
  CostGroup,
  CostReportView,
  CostRow,
  CvrRow,
  CvrView,
  IssueLevel,
  IssueRow,
  IssueStatus,
  ThresholdsDto,
} from './generated/types';
