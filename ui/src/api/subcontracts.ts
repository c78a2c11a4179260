// The subcontractor pool, subcontracts, their lines, certificates, payments
// and the application check as the core sends them.
export interface Subcontractor {
  id: number | null;
  name: string;
  trade: string;
  contact: string;
  phone: string;
  email: string;
  crNo: string;
  vatNo: string;
  rating: number;
  notes: string;
}

export interface SubcontractInput {
  id: number | null;
  subcontractorId: number;
  ref: string;
  package: string;
  value: string | null;
  retentionPct: string;
  retentionLimitPct: string;
  advancePct: string;
  recoveryPct: string;
  vatPct: string;
  payDays: number;
  mosPct: string;
  status: string;
}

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

export interface ScLineInput {
  id: number | null;
  boqItemId: number | null;
  subItemCode: string;
  description: string;
  unit: string;
  qty: string | null;
  rate: string | null;
  splitPct: string | null;
  splitQty: string | null;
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

export interface ScPayment {
  id: number | null;
  type: string;
  date: string;
  amount: string;
  certId: number | null;
  ref: string;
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

export interface ScQtyEdit {
  lineId: number;
  qtyCum: string | null;
  thisQty: string | null;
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

// The types of the subcontract commands in the generated client.
declare module './results' {
  interface CommandResults {
    list_subcontractors: Subcontractor[];
    save_subcontractor: number;
    delete_subcontractor: null;
    list_subcontracts: SubcontractRow[];
    get_subcontract: SubcontractDetail;
    subcontract_defaults: SubcontractInput;
    save_subcontract: number;
    delete_subcontract: null;
    save_sc_line: number;
    assign_sc_items: number;
    delete_sc_line: null;
    get_sc_cert: ScCertDetail;
    start_sc_cert: number;
    set_sc_cert_quantities: null;
    set_sc_cert_values: null;
    transition_sc_cert: null;
    save_sc_payment: number;
    delete_sc_payment: null;
    push_subcontracts_to_ipc: number;
    verify_sc_application: VerifyReport;
    export_sc_cert_excel: null;
  }
  interface CommandArgs {
    save_subcontractor: { subcontractor: Subcontractor };
    save_subcontract: { subcontract: SubcontractInput };
    save_sc_line: { line: ScLineInput };
    assign_sc_items: { itemIds: number[] };
    set_sc_cert_quantities: { edits: ScQtyEdit[] };
    save_sc_payment: { payment: ScPayment };
  }
}
