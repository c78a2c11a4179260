// The commercial registers and contractual notices as the core sends them.
export type ColKind = 'text' | 'long' | 'number' | 'money' | 'date' | 'int' | 'pct' | 'select' | 'bool';

export interface ColDef {
  key: string;
  label: string;
  kind: ColKind;
  computed: boolean;
  options: string[];
}

export interface RegisterDef {
  key: string;
  name: string;
  refPrefix: string;
  statuses: string[];
  cols: ColDef[];
}

export interface RegisterRowView {
  id: number;
  ref: string;
  status: string;
  values: Record<string, string>;
  flag: string | null;
  flagLevel: 'info' | 'warn' | 'bad' | null;
}

export interface RegisterView {
  def: RegisterDef;
  rows: RegisterRowView[];
  totals: Record<string, string>;
  noticeDays: number;
  weights: [string, string, string, string] | null;
  registers: [string, string, number][];
}

export interface RegisterRowInput {
  id: number | null;
  ref: string;
  status: string;
  values: Record<string, string>;
}

export type TimeBar =
  | { state: 'inTime' }
  | { state: 'late'; days: number }
  | { state: 'open'; days: number }
  | { state: 'barred'; days: number }
  | { state: 'noEvent' };

export interface Notice {
  id: number | null;
  no: string;
  templateId: number | null;
  type: string;
  clause: string;
  date: string | null;
  eventDate: string | null;
  days: number;
  recipient: string;
  subject: string;
  status: string;
  body: string;
  claimId: number | null;
  timeBar: string | null;
  timeBarState: TimeBar | null;
}

export interface NoticeTemplate {
  id: number | null;
  form: string;
  clause: string;
  type: string;
  title: string;
  body: string;
  days: number;
  builtin: boolean;
}
