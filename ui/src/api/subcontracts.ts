// The subcontractor pool, subcontracts, their lines, certificates, payments
// and the application check as the core sends them.
import type { ScPayment, SubcontractInput } from './generated/types';

export type { ScLineInput, ScPayment, ScQtyEdit, Subcontractor, SubcontractInput } from './generated/types';
export interface SubcontractRow {
  id: number;
  ref: string;
  package: string;
  subcontractorId: number;
  subcontractor: string;
  status: string;
  value: string;
  linesValue: string;
  certified: string;
  paid: string;
  retentionHeld: string;
  advancePaid: string;
  latestCert: string | null;
  overdue: boolean;
}

export interface ScLine {
  id: number;
  boqItemId: number | null;
  itemRef: string | null;
  subItemCode: string;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  amount: string;
  splitPct: string | null;
  splitQty: string | null;
  boqRate: string | null;
}

export interface ScCertRow {
  id: number;
  no: number;
  cutoff: string;
  status: string;
  reference: string;
  submittedDate: string | null;
  certifiedDate: string | null;
  gross: string;
  retention: string;
  recovery: string;
  netCum: string;
  net: string;
  vat: string;
  due: string;
  paid: string;
}

export interface SubcontractDetail {
  row: SubcontractRow;
  terms: SubcontractInput;
  lines: ScLine[];
  certificates: ScCertRow[];
  payments: ScPayment[];
}

export interface ScCertLine {
  lineId: number;
  reference: string;
  description: string;
  unit: string;
  lineQty: string;
  rate: string;
  prevQty: string;
  qtyCum: string;
  thisQty: string;
  amountCum: string;
  over: boolean;
}

export interface ScCertDetail {
  summary: ScCertRow;
  subcontractId: number;
  mos: string;
  ded: string;
  dedNote: string;
  a: string;
  b: string;
  c: string;
  ret: string;
  adv: string;
  rec: string;
  dedCum: string;
  prevNet: string;
  lines: ScCertLine[];
  editable: boolean;
  version: number;
}

export interface VerifyLine {
  reference: string;
  description: string;
  claimedQty: string;
  claimedRate: string | null;
  lineQty: string | null;
  agreedRate: string | null;
  measured: string | null;
  findings: string[];
  atRisk: string;
}

export interface VerifyReport {
  cutoff: string;
  lines: VerifyLine[];
  claimed: string;
  verified: string;
  totalAtRisk: string;
  findings: number;
}
