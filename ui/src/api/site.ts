// The site records as the core sends them: quantities, rates, units and
// amounts are decimal text, dates "YYYY-MM-DD", ids plain numbers.

export type IrStatus = 'submitted' | 'approved' | 'rejected';
export type SheetStatus = 'draft' | 'submitted' | 'approved' | 'rejected';
export type ExpenseStatus = 'draft' | 'approved' | 'paid' | 'rejected';
export type PositionUnit = 'day' | 'week' | 'month';

export interface Ir {
  id: number | null;
  no: string;
  itemId: number | null;
  location: string;
  qty: string;
  status: IrStatus;
  date: string;
  approvedDate: string | null;
  remarks: string;
}

/** One dimension line: n × l × w × h × factor (blank = 1, except n). */
export interface DimLine {
  desc: string;
  n: string;
  l: string;
  w: string;
  h: string;
  factor: string;
}

export interface Sheet {
  id: number | null;
  no: string;
  itemId: number;
  location: string;
  dims: DimLine[];
  /** The quantity the core computed from the lines; a sent one is ignored. */
  qty: string;
  status: SheetStatus;
  date: string;
  irId: number | null;
}

export interface ImportCount {
  added: number;
  updated: number;
}

export interface Position {
  id: number | null;
  title: string;
  unit: PositionUnit;
  rate: string;
  itemId: number | null;
}

export interface StaffMember {
  id: number | null;
  name: string;
  idNo: string;
  positionId: number;
  start: string | null;
  end: string | null;
}

export interface AttendanceEdit {
  staffId: number;
  date: string;
  /** Empty = no attendance. */
  units: string;
}

export interface AttendanceMonth {
  positions: Position[];
  staff: StaffMember[];
  /** Staff id → (date → units). */
  units: Record<string, Record<string, string>>;
  /** Value of the month per position (units × rate). */
  values: Record<string, string>;
}

export interface ExpenseRow {
  id: number | null;
  itemId: number | null;
  costCategory: string;
  description: string;
  vendor: string;
  docRef: string;
  date: string;
  budget: string | null;
  actual: string;
  remaining: string | null;
  status: ExpenseStatus;
}

export interface CostCategory {
  key: string;
  name: string;
}
