// What the commercial audit window shows of a run: the findings grouped by
// audit family in the families' fixed order, and the export file names.
import type { AuditFinding, AuditRun } from '../../api/audit';

/** The five audit families in their fixed order. */
export const AUDIT_FAMILIES: { key: string; title: string }[] = [
  { key: 'revenue', title: 'Revenue leakage' },
  { key: 'final_account', title: 'Final account' },
  { key: 'subcontract', title: 'Subcontractor verification' },
  { key: 'ps', title: 'PS / PC reconciliation' },
  { key: 'dayworks', title: 'Dayworks' },
];

export interface FamilyFindings {
  key: string;
  title: string;
  findings: AuditFinding[];
}

/**
 * The families that have findings, in family order, each with its findings
 * in the run's order; findings of a family not in the list come last under
 * their own key.
 */
export function findingsByFamily(run: AuditRun): FamilyFindings[] {
  const known = AUDIT_FAMILIES.map((f) => ({ ...f, findings: run.findings.filter((x) => x.audit === f.key) }));
  const others = [...new Set(run.findings.map((x) => x.audit))]
    .filter((key) => !AUDIT_FAMILIES.some((f) => f.key === key))
    .map((key) => ({ key, title: key, findings: run.findings.filter((x) => x.audit === key) }));
  return [...known, ...others].filter((f) => f.findings.length > 0);
}

export type AuditExport = { format: 'pdf' | 'xlsx'; lang: 'en' | 'ar' };

export const AUDIT_EXPORTS: (AuditExport & { label: string })[] = [
  { format: 'pdf', lang: 'en', label: 'Export PDF…' },
  { format: 'pdf', lang: 'ar', label: 'Export PDF (Arabic)…' },
  { format: 'xlsx', lang: 'en', label: 'Export Excel…' },
];

/** "{code} commercial audit {cut-off}", " (AR)" for the Arabic PDF, then the extension. */
export function exportFileName(code: string, cutoff: string, { format, lang }: AuditExport): string {
  return `${code} commercial audit ${cutoff}${format === 'pdf' && lang === 'ar' ? ' (AR)' : ''}.${format}`;
}

/** The chosen path with the export's extension added when the name was left without it. */
export function withExtension(path: string, format: AuditExport['format']): string {
  return path.toLowerCase().endsWith(`.${format}`) ? path : `${path}.${format}`;
}
