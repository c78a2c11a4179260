// What the frame knows of open projects and the selected BOQ item; the project
// and BOQ screens fill these in.
export interface OpenProject {
  id: number;
  code: string;
  name: string;
  dataDate?: string | null;
  client?: string | null;
  consultant?: string | null;
  contractor?: string | null;
  contractType?: string | null;
  status?: string | null;
  currency?: string | null;
  startDate?: string | null;
  completionDate?: string | null;
}

export interface SelectedItem {
  boqId: string;
  unit?: string | null;
  qty?: string | null;
  rate?: string | null;
  amount?: string | null;
  valuationBasis?: string | null;
  section?: string | null;
  activityCode?: string | null;
  description?: string | null;
  remarks?: string | null;
  /** User-defined values by field id. */
  fields?: { id: number; value: string }[];
  /** Codes by code type id. */
  codes?: { typeId: number; valueId: number }[];
}
