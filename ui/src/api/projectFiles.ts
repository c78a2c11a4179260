// The records of project files (.kvx): the header of a file and the report of
// an import or a merge.

export interface KvxInfo {
  code: string;
  name: string;
  exportedAt: string;
  exportedBy: string;
  appVersion: string;
  items: number;
  periods: number;
  /** An open project with the same ULID (a merge target), if any. */
  matchingProject: number | null;
}

export interface Conflict {
  table: string;
  uuid: string;
  label: string;
  localUpdated: string;
  incomingUpdated: string;
}

export interface MergeReport {
  projectId: number;
  inserted: number;
  updated: number;
  unchanged: number;
  lockedSkipped: number;
  conflicts: Conflict[];
  warnings: string[];
}
