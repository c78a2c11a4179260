// The schedules of a project and their mapping to bills, as the core sends them.
export interface ScheduleRow {
  id: number;
  sourceFile: string;
  name: string;
  dataDate: string | null;
  start: string | null;
  finish: string | null;
  version: number;
  isBaseline: boolean;
  activities: number;
  /** Money text with two decimals. */
  cost: string;
  importedAt: string;
}

export interface BillMap {
  billId: number;
  keys: string[];
}

export interface MapOption {
  key: string;
  label: string;
  depth: number;
  cost: string;
}

export interface ScheduleCodeType {
  name: string;
  values: MapOption[];
}

export interface MappingView {
  scheduleId: number | null;
  mapBy: 'wbs' | 'code' | string;
  codeType: string;
  map: BillMap[];
  wbs: MapOption[];
  codeTypes: ScheduleCodeType[];
  /** Per mapped bill: [bill id, cost text]. */
  mappedCost: [number, string][];
}

/** The payload of a "job://progress" event. */
export interface JobProgress {
  jobId: string;
  kind: string;
  status: 'running' | 'done' | 'failed' | 'cancelled';
  progress: number;
  message: string | null;
  error: string | null;
}
