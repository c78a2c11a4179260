// What the frame knows of open projects and the selected BOQ item; the project
// and BOQ screens fill these in.
import type { ProjectSummary } from '../api/projects';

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

// The labels of a project's contract types and statuses, by stored key.
export const CONTRACT_TYPES: { value: string; label: string }[] = [
  { value: 'remeasured', label: 'Remeasured' },
  { value: 'lumpsum', label: 'Lump sum' },
  { value: 'costplus', label: 'Cost plus' },
  { value: 'targetcost', label: 'Target cost' },
  { value: 'sor', label: 'Schedule of rates' },
  { value: 'timecharge', label: 'Time charge (PMC / supervision / secondment)' },
  { value: 'milestone', label: 'Milestone payments' },
  { value: 'engineering', label: 'Engineering services (design fees)' },
];

export const STATUSES: { value: string; label: string }[] = [
  { value: 'planned', label: 'Planned' },
  { value: 'active', label: 'Active' },
  { value: 'on-hold', label: 'On hold' },
  { value: 'completed', label: 'Completed' },
  { value: 'closed', label: 'Closed' },
];

/** The label of a listed value; the value itself when the list lacks it. */
export function labelOf(list: { value: string; label: string }[], value: string): string {
  return list.find((o) => o.value === value)?.label ?? value;
}

/** The EPS nodes as a choice: each node under its parent, indented by its depth. */
export function epsChoices(nodes: { id: number; parentId: number | null; name: string }[]): { value: string; label: string }[] {
  const out: { value: string; label: string }[] = [];
  const visit = (parentId: number | null, level: number) => {
    for (const node of nodes.filter((n) => n.parentId === parentId)) {
      out.push({ value: String(node.id), label: '\u00a0\u00a0\u00a0'.repeat(level) + node.name });
      visit(node.id, level + 1);
    }
  };
  visit(null, 0);
  return out;
}

/** The project as the frame keeps it among the open projects. */
export function toOpenProject(p: ProjectSummary): OpenProject {
  return {
    id: p.id,
    code: p.code,
    name: p.name,
    dataDate: p.dataDate,
    client: p.client,
    consultant: p.consultant,
    contractor: p.contractor,
    contractType: p.contractType,
    status: p.status,
    currency: p.currency,
    startDate: p.start,
    completionDate: p.completion,
  };
}
