// The payment applications as the core sends them: every amount, quantity and
// percentage is decimal text, every date "YYYY-MM-DD".
import type { Terms } from './projects';

export type PeriodStatus = 'draft' | 'submitted' | 'certified' | 'paid';
export type Overdue = 'ipa' | 'ipc' | 'payment';

export interface PeriodSummary {
  id: number;
  no: number;
  cutoff: string;
  status: PeriodStatus;
  histOnly: boolean;
  ipcRef: string;
  ipaDue: string;
  submittedAt: string | null;
  ipcDue: string | null;
  certifiedAt: string | null;
  payDue: string | null;
  paidAt: string | null;
  applied: string;
  certified: string | null;
  grossApplied: string;
  grossCertified: string | null;
  paid: string;
  outstanding: string;
  overdue: Overdue[];
  daysToPay: number | null;
}

export interface PeriodsView {
  projectId: number;
  version: number;
  currency: string;
  terms: Terms;
  originalSum: string;
  periods: PeriodSummary[];
  nextCutoff: string;
}

export interface Lines {
  a: string;
  b: string;
  c: string;
  d: string;
  e: string;
  f: string;
  g: string;
  hc: string;
  h: string;
  i: string;
  j: string;
  k: string;
}

export interface PeriodItem {
  itemId: number;
  billId: number;
  parentId: number | null;
  ref: string;
  description: string;
  unit: string;
  isSummary: boolean;
  isVo: boolean;
  basis: string;
  boqQty: string;
  rate: string;
  boqAmount: string;
  prevSub: string;
  sub: string;
  subValue: string;
  prevAppr: string;
  appr: string;
  apprValue: string;
  subPct: string | null;
  apprPct: string | null;
  flag: string | null;
}

export interface PeriodBill {
  billId: number;
  no: string;
  name: string;
  boq: string;
  applied: string;
  certified: string;
}

export interface Hist {
  wd: string;
  vo: string;
  claims: string;
  mos: string;
  gross: string;
  ret: string;
  adv: string;
  ded: string;
  net: string | null;
  vat: string | null;
}

export interface PeriodDetail {
  version: number;
  summary: PeriodSummary;
  previousId: number | null;
  items: PeriodItem[];
  applied: Lines;
  certified: Lines;
  mos: string;
  mosAppr: string | null;
  ded: string | null;
  notes: string;
  hist: Hist | null;
  originalSum: string;
  terms: Terms;
  bills: PeriodBill[];
}

/** One quantity change: exactly one of qty, thisPeriod and pct is set. */
export interface QtyEdit {
  itemId: number;
  which: 'sub' | 'appr';
  qty: string | null;
  thisPeriod: string | null;
  pct: string | null;
}

/** Only the fields being changed are set; the others are null. */
export interface PeriodValues {
  cutoff: string | null;
  mos: string | null;
  mosAppr: string | null;
  ded: string | null;
  ipcRef: string | null;
  notes: string | null;
}

export interface Payment {
  id: number;
  periodId: number;
  date: string;
  amount: string;
  reference: string;
}

export interface BasisRow {
  key: string;
  explanation: string;
  items: number;
  amount: string;
}

export interface DraftUpdate {
  version: number;
  items: number;
}
