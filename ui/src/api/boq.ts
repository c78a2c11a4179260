// The bill-of-quantities records of the command interface. Money, quantities,
// rates and percentages travel as decimal text and stay text in the page.

/** A bill's BOQ ID numbering rule. */
export interface IdRuleDto {
  prefix: string;
  separator: string;
  digits: number;
  start: number;
  step: number;
}

export interface BillRow {
  id: number;
  no: string;
  name: string;
  kind: string;
  pay: string | null;
  methodOfMeasurement: string;
  notes: string;
  sort: number;
  /** Money text: the sum of the bill's valued items. */
  amount: string;
  /** The number of the bill's live items, summary items included. */
  items: number;
  rule: IdRuleDto | null;
}

export interface ItemRow {
  id: number;
  billId: number;
  parentId: number | null;
  section: string;
  ref: string;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  amount: string;
  budget: string | null;
  basis: string | null;
  feePct: string | null;
  variationId: number | null;
  resourceId: number | null;
  activityCode: string;
  remarks: string;
  sort: number;
  isSummary: boolean;
  /** Code type id (as text) → code value id. */
  codes: Record<string, number>;
  /** User-defined field id (as text) → value text. */
  udf: Record<string, string>;
}

export interface BoqTotals {
  original: string;
  variations: string;
  revised: string;
  fromBaseline: boolean;
}

export interface BoqView {
  projectId: number;
  version: number;
  currency: string;
  bills: BillRow[];
  items: ItemRow[];
  totals: BoqTotals;
  /** Normalised BOQ ID → the ids of the items that share it. */
  duplicates: Record<string, number[]>;
  canUndo: boolean;
  canRedo: boolean;
}

/** The recalculated slice that cell edits and undo answer with. */
export interface BoqPatch {
  version: number;
  items: ItemRow[];
  removed: number[];
  bills: BillRow[];
  totals: BoqTotals;
  duplicates: Record<string, number[]>;
  canUndo: boolean;
  canRedo: boolean;
  reload: boolean;
}

/** One cell edit: `field` is a column key, `udf:<id>` or `code:<typeId>`. */
export interface CellEdit {
  itemId: number;
  field: string;
  value: string | null;
}

export interface BillInput {
  no: string;
  name: string;
  kind: string;
  pay: string | null;
  methodOfMeasurement: string;
  notes: string;
  rule: IdRuleDto | null;
}

export interface NewItem {
  billId: number;
  afterId: number | null;
  parentId: number | null;
  ref: string;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  isSummary: boolean;
}

/** A row appended to the BOQ (pasted or imported). */
export interface ImportRow {
  billNo: string | null;
  ref: string;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  remarks: string;
  isSubItem: boolean;
  isSummary: boolean;
}

export interface FindReplace {
  find: string;
  replace: string;
  fields: string[];
  matchCase: boolean;
  wholeCell: boolean;
  itemIds: number[];
}

export interface ReplaceResult {
  changed: number;
  view: BoqView;
}

/** A code type with its live values; `projectId` null for a workspace-wide type. */
export interface CodeType {
  id: number;
  projectId: number | null;
  name: string;
  values: CodeValue[];
}

export interface CodeValue {
  id: number;
  typeId: number;
  parentId: number | null;
  code: string;
  description: string;
}

/** A user-defined field; `type` is "text", "number", "date" or "list". */
export interface Udf {
  id: number;
  projectId: number | null;
  name: string;
  type: string;
  options: string[];
}

/** A person who can be made responsible for items. */
export interface Resource {
  id: number;
  projectId: number | null;
  name: string;
  role: string;
}

export interface Baseline {
  id: number;
  name: string;
  isContract: boolean;
  /** Money text: the baseline's original sum. */
  total: string;
  items: number;
  /** RFC 3339 (UTC). */
  createdAt: string;
}

/** One row of a baseline compared with the live BOQ. */
export interface BaselineDiff {
  billNo: string;
  ref: string;
  description: string;
  change: 'added' | 'removed' | 'changed' | 'renamed';
  baselineQty: string | null;
  currentQty: string | null;
  baselineRate: string | null;
  currentRate: string | null;
  baselineAmount: string | null;
  currentAmount: string | null;
  difference: string;
}

/** A saved grid layout; the three state fields are JSON texts. */
export interface Layout {
  id: number | null;
  name: string;
  window: string;
  shared: boolean;
  columns: string;
  group1: string | null;
  group2: string | null;
  sort: string;
  filters: string;
}

/** A saved rule filter; `rules` is the rule filter as JSON text. */
export interface SavedFilter {
  id: number | null;
  name: string;
  rules: string;
}
