// The rate library and the rate suggestions as the core sends them: rates are decimal texts.
// (LibraryRate is a type, not an interface, so that it passes where a plain record is asked.)
export type LibraryRate = {
  id: number | null;
  code: string;
  description: string;
  unit: string;
  rate: string;
  currency: string;
  source: string;
  date: string | null;
  tags: string;
};

export interface RateCandidate {
  source: string;
  code: string;
  description: string;
  unit: string;
  rate: string;
  confidence: number;
}

export interface RateSuggestion {
  itemId: number;
  ref: string;
  description: string;
  unit: string;
  rate: string;
  candidates: RateCandidate[];
}

// Rate analyses, the tender estimate and the productivity library as the core
// sends them: every figure is a decimal text, computed by the core.
export type LineKind = 'labour' | 'plant' | 'material' | 'subcontract';

export interface AnalysisLine {
  id: number | null;
  kind: LineKind;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  productivity: string | null;
  wastePct: string | null;
  /** Read-only. */
  perUnit?: string;
  /** Read-only: cost per unit of the BOQ item, two decimals. */
  cost?: string;
}

export interface AnalysisRow {
  id: number;
  itemId: number;
  itemRef: string;
  itemDescription: string;
  unit: string;
  version: number;
  title: string;
  rate: string;
  boqRate: string;
  adoptedAt: string | null;
}

export interface AnalysisDetail {
  row: AnalysisRow;
  markupPct: string;
  notes: string;
  lines: AnalysisLine[];
  labour: string;
  plant: string;
  material: string;
  subcontract: string;
  direct: string;
  markup: string;
  rate: string;
}

export interface TenderBill {
  billId: number | null;
  label: string;
  direct: string;
  overheadsPct: string | null;
  riskPct: string | null;
  profitPct: string | null;
  overheads: string;
  risk: string;
  profit: string;
  total: string;
  marginPct: string;
  factor: string;
}

export interface TenderView {
  overheadsPct: string;
  riskPct: string;
  profitPct: string;
  notes: string;
  bills: TenderBill[];
  total: TenderBill;
}

export interface Productivity {
  id: number | null;
  activity: string;
  unit: string;
  resource: string;
  output: string;
  per: string;
  notes: string;
}
