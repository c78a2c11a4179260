// The engineering services fee bill as the core sends it.
export type DeliverableStatus = 'open' | 'late' | 'submitted' | 'approved';

export interface DeliverableRow {
  id: number | null;
  stageId: number;
  name: string;
  weight: string;
  planned: string | null;
  submitted: string | null;
  approved: string | null;
  earnedOverridePct: string | null;
  transmittalRef: string;
  status: DeliverableStatus;
  earnedPct: string;
}

export interface StageRow {
  id: number | null;
  name: string;
  sharePct: string;
  boqItemId: number | null;
  amount: string;
  progressPct: string;
  earned: string;
  claimedInIpc: boolean;
  deliverables: DeliverableRow[];
}

export interface EngView {
  fee: string;
  earnOnSubmissionPct: string;
  earnOnApprovalPct: string;
  billId: number | null;
  cutoff: string;
  stages: StageRow[];
  totalShare: string;
  totalAmount: string;
  totalEarned: string;
  warnings: string[];
}
