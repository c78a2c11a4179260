// The rules of the "Build the project" form and the reading of a stored report.
import type { FromDocsInput, ImportFinding } from '../../api/documents';
import type { EpsNode } from '../../api/projects';

/** The currency a new workspace starts with. */
export const DEFAULT_CURRENCY = 'SAR';

export interface DocsForm {
  code: string;
  name: string;
  client: string;
  currency: string;
  contractType: string;
  epsNodeId: number | null;
  xer: string | null;
  boq: string | null;
  contract: string | null;
}

export function emptyForm(nodes: EpsNode[]): DocsForm {
  return {
    code: '',
    name: '',
    client: '',
    currency: DEFAULT_CURRENCY,
    contractType: 'remeasured',
    epsNodeId: nodes.length > 0 ? nodes[0].id : null,
    xer: null,
    boq: null,
    contract: null,
  };
}

/** Both windows writable, no build running, code and name not blank. */
export function canBuild(form: DocsForm, mayWrite: boolean, running: boolean): boolean {
  return mayWrite && !running && form.code.trim() !== '' && form.name.trim() !== '' && form.epsNodeId !== null;
}

/** What the job is sent: code and name trimmed. */
export function buildInput(form: DocsForm): FromDocsInput {
  return {
    epsNodeId: form.epsNodeId ?? 0,
    code: form.code.trim(),
    name: form.name.trim(),
    client: form.client,
    currency: form.currency,
    contractType: form.contractType,
    boq: form.boq,
    xer: form.xer,
    contract: form.contract,
  };
}

/**
 * What a documents run stores as its report text (`StoredReport.json`, a text
 * in the command catalogue): the screen reads it back in this shape.
 */
export interface DocsReport {
  projectId: number;
  findings: ImportFinding[];
  particulars: { label: string; value: string; snippet: string; page: number; applied: boolean }[];
  reconciliation: { bill: string; boq: string; schedule: string | null; summary: string | null }[];
  items: number;
  activities: number;
}

/** The stored report text of a documents run; null when it is not one. */
export function readDocsReport(json: string): DocsReport | null {
  try {
    const value = JSON.parse(json) as Partial<DocsReport>;
    if (!Array.isArray(value.findings) || !Array.isArray(value.particulars) || !Array.isArray(value.reconciliation)) {
      return null;
    }
    return value as DocsReport;
  } catch {
    return null;
  }
}

/** "12 BOQ items · 40 activities". */
export function countsLine(report: DocsReport): string {
  return `${report.items.toLocaleString()} BOQ items · ${report.activities.toLocaleString()} activities`;
}
