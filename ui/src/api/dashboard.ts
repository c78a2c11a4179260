// The cost dashboard and its manual inputs as the core sends them. Blocks are
// read through the report blocks' union (each carries the fields of its type).
export type { ReportBlock } from './reports';
import type { ReportBlock } from './reports';

export interface Tile {
  key: string;
  label: string;
  value: string;
  kind: 'money' | 'ratio' | 'pct' | 'count' | string;
  note: string | null;
  window: string | null;
  level: string | null;
}

export interface AlertView {
  level: string;
  text: string;
  window: string;
  projectId: number;
}

export interface DashSection {
  key: string;
  title: string;
  window: string | null;
  edit: string | null;
  blocks: ReportBlock[];
}

export interface DashboardView {
  projectIds: number[];
  title: string;
  cutoff: string;
  currency: string;
  mixedCurrency: boolean;
  tiles: Tile[];
  narrative: string[];
  remarks: string[];
  alerts: AlertView[];
  sections: DashSection[];
  cutoffs: [number, string][];
  versions: [number, number][];
}

export interface SectionLayout {
  visible: string[];
}

export type InputKind = 'text' | 'long' | 'date' | 'money' | 'pct' | 'int' | 'select';

export interface InputField {
  key: string;
  label: string;
  kind: InputKind;
  options: string[];
}

export interface InputType {
  key: string;
  label: string;
  fields: InputField[];
}

export interface InputRow {
  id: number;
  values: Record<string, string>;
}

export interface InputsView {
  types: InputType[];
  rows: Record<string, InputRow[]>;
}

export interface UploadSummary {
  kind: string;
  label: string;
  new: number;
  updates: number;
}

import { wrapped } from './client';

// Calls of the dashboard commands, until the generated client carries them.
export const dashApi = {
  getDashboard: (projectIds: number[], cutoff: string | null) => wrapped<DashboardView>('get_dashboard', { projectIds, cutoff }),
  getDashboardLayout: () => wrapped<SectionLayout>('get_dashboard_layout', {}),
  saveDashboardLayout: (layout: SectionLayout) => wrapped<null>('save_dashboard_layout', { layout }),
  exportDashboard: (projectIds: number[], cutoff: string | null, path: string) => wrapped<null>('export_dashboard', { projectIds, cutoff, path }),
  listDashboardInputs: (projectId: number) => wrapped<InputsView>('list_dashboard_inputs', { projectId }),
  saveDashboardInput: (projectId: number, version: number, kind: string, id: number | null, values: Record<string, string>) =>
    wrapped<number>('save_dashboard_input', { projectId, version, kind, id, values }),
  deleteDashboardInput: (projectId: number, version: number, kind: string, id: number) =>
    wrapped<null>('delete_dashboard_input', { projectId, version, kind, id }),
  downloadDashboardInputs: (projectId: number, path: string) => wrapped<null>('download_dashboard_inputs', { projectId, path }),
  uploadDashboardInputs: (projectId: number, version: number, path: string, apply: boolean) =>
    wrapped<UploadSummary[]>('upload_dashboard_inputs', { projectId, version, path, apply }),
};
