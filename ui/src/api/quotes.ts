// Quote packages as the core sends them: amounts are decimal texts.
export interface PackageInput {
  id: number | null;
  name: string;
  notes: string;
  status: string;
  recommended: number | null;
}

export interface SupplierInput {
  id: number | null;
  name: string;
  subcontractorId: number | null;
  discountPct: string;
  notes: string;
}

export interface QuoteLine {
  id: number | null;
  itemId: number | null;
  itemRef: string | null;
  description: string;
  unit: string;
  qty: string;
  /** Read-only: rates by supplier (in supplier order) and the lowest one. */
  rates: (string | null)[];
  lowest: number | null;
  boqRate: string | null;
}

export interface PriceEdit {
  lineId: number;
  supplierId: number;
  /** Blank = not priced. */
  rate: string | null;
}

export interface SupplierView {
  input: SupplierInput;
  quoted: string;
  plugged: string;
  normalised: string;
  plugs: number;
  lowest: boolean;
}

export interface PackageView {
  package: PackageInput;
  suppliers: SupplierView[];
  lines: QuoteLine[];
}

export interface PackageRow {
  id: number;
  name: string;
  status: string;
  suppliers: number;
  lines: number;
  lowest: string | null;
  lowestTotal: string | null;
  recommended: string | null;
}
