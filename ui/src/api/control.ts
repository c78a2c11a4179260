// Cost control as the core sends it: the CVR, the cost report, the thresholds
// and the issues. Money is decimal text with two places; percentages are
// decimal text without trailing zeros.

export interface CvrRow {
  billId: number | null;
  label: string;
  applied: string;
  value: string;
  cost: string;
  margin: string;
  marginPct: string;
  budget: string | null;
  finalValue: string;
  costToComplete: string;
  forecastCost: string;
  forecastMargin: string;
  forecastMarginPct: string;
}

export interface CvrView {
  cutoff: string;
  /** The certificate the value comes from ("IPC 3, cut-off 2026-03-31"). */
  valueSource: string | null;
  rows: CvrRow[];
  total: CvrRow;
}

export interface CostRow {
  label: string;
  budget: string | null;
  committed: string;
  actual: string;
  forecast: string;
  variance: string | null;
  spentPct: string | null;
}

export type CostGroup = 'bill' | 'category';

export interface CostReportView {
  cutoff: string;
  group: CostGroup;
  rows: CostRow[];
  total: CostRow;
}

export interface ThresholdsDto {
  cpi: string;
  spi: string;
  voAge: number;
  noticeDays: number;
}

export type IssueStatus = 'open' | 'assigned' | 'resolved' | 'closed';

export interface IssueRow {
  id: number;
  key: string;
  kind: string;
  level: 'info' | 'warn' | 'bad';
  title: string;
  detail: string;
  status: IssueStatus;
  assigneeId: number | null;
  assignee: string | null;
  note: string;
  createdAt: string;
  closedAt: string | null;
}
