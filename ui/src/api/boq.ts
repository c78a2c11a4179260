// The bill-of-quantities records of the command interface. Money, quantities,
// rates and percentages travel as decimal text and stay text in the page.

export type {
  BillInput,
  BillRow,
  BoqPatch,
  BoqTotals,
  BoqView,
  CellEdit,
  FindReplace,
  IdRuleDto,
  ImportRow,
  ItemRow,
  NewItem,
  ReplaceResult,
} from './generated/types';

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
