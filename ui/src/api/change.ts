// Variations, provisional and prime-cost sums, their instructions and the
// milestones as the core sends them. Money, quantities and rates are decimal text.

export type VariationStatus = 'draft' | 'pending' | 'approved' | 'rejected';
export type LineMode = 'add' | 'omit' | 'rate';

export interface VariationRow {
  id: number;
  ref: string;
  title: string;
  reason: string;
  date: string;
  status: VariationStatus;
  integration: 'separate' | 'same';
  billId: number | null;
  approvedDate: string | null;
  /** Money text: the sum of the lines' rounded amounts. */
  amount: string;
  lines: number;
  /** Days pending to today; null unless pending. */
  ageDays: number | null;
  integrated: boolean;
}

export interface VoLineRow {
  id: number | null;
  boqItemId: number | null;
  itemRef: string | null;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  mode: LineMode;
  originalRate: string | null;
  amount: string;
}

export interface VariationDetail {
  row: VariationRow;
  lines: VoLineRow[];
}

export interface VariationHeader {
  id: number | null;
  ref: string;
  title: string;
  reason: string;
  date: string;
  integration: 'separate' | 'same';
  billId: number | null;
}

/** What a line save sends: the stored fields of a line. */
export type VoLineInput = Omit<VoLineRow, 'itemRef' | 'originalRate' | 'amount'>;

export interface SumRow {
  itemId: number;
  ref: string;
  description: string;
  bill: string;
  kind: 'ps' | 'pc';
  allowance: string;
  instructed: string;
  balance: string;
  certified: string;
  adjustment: string;
  /** Instructed exceeds the allowance, or certified exceeds instructed. */
  check: boolean;
  instructions: number;
}

export interface Instruction {
  id: number | null;
  itemId: number;
  ref: string;
  date: string;
  description: string;
  amount: string;
  qty?: string | null;
}

export interface Milestone {
  id: number | null;
  no: string;
  description: string;
  itemId: number | null;
  plannedDate: string | null;
  achievedDate: string | null;
  evidence: string;
  evidenceRef: string;
  /** Read-only: the linked item's value, money text. */
  value: string | null;
  /** Read-only: the item's applied quantity in the latest application. */
  claimed: string | null;
  /** Read-only: the item's certified quantity in the latest application. */
  certified: string | null;
}
