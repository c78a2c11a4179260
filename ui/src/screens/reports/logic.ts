// What the reports window shows, apart from drawing it: the list grouped, the
// cell texts of the preview, the export file name and status, and the page
// rule of printing.
import type { PageSetup, ReportDef } from '../../api/reports';
import { fileNamePart } from '../../components/fileName';

/** The reports by group, the groups in order of first appearance. */
export function groupReports(reports: ReportDef[]): [string, ReportDef[]][] {
  const groups = new Map<string, ReportDef[]>();
  for (const r of reports) groups.set(r.group, [...(groups.get(r.group) ?? []), r]);
  return [...groups.entries()];
}

/** The cell texts of the preview are those of the shared block view. */
export { blockCell as previewCell, blockFieldValue as previewFieldValue, isEndColumn } from '../../components/blockText';

/**
 * The language a report is built in: the one chosen for that report, else
 * English (a choice made for one report is not carried to the next); always
 * English for a report without an Arabic edition.
 */
export function reportLanguage(report: Pick<ReportDef, 'key' | 'arabic'> | null, chosen: Readonly<Record<string, string>>): string {
  if (!report?.arabic) return 'en';
  return chosen[report.key] === 'ar' ? 'ar' : 'en';
}

/** "{code} {title}.{ext}", the title without characters other than letters, digits, _, blank, - and —. */
export function exportFileName(code: string, title: string, ext: 'pdf' | 'xlsx', lang = 'en'): string {
  return `${fileNamePart(`${code} ${title}`)}${lang === 'ar' ? ' (AR)' : ''}.${ext}`;
}

export interface ExportEvent {
  jobId: string;
  kind: string;
  status: 'running' | 'done' | 'failed' | 'cancelled';
  progress: number;
  message: string | null;
  error: string | null;
}

/** The status line of the last export event and the error it puts into the error line. */
export function exportStatus(e: ExportEvent | null): { status: string; error: string } {
  if (!e) return { status: '', error: '' };
  if (e.status === 'running') return { status: `${e.message ?? ''} ${e.progress} %`, error: '' };
  if (e.status === 'done') return { status: 'Saved.', error: '' };
  if (e.status === 'failed') return { status: 'Export failed.', error: e.error ?? 'The export failed.' };
  return { status: '', error: '' };
}

/** The @page rule of printing the preview: the margin as stored, not clamped. */
export function printPageRule(setup: PageSetup, reportLandscape: boolean): string {
  const size = setup.paper === 'us-letter' ? 'letter' : setup.paper.toUpperCase();
  const landscape = setup.orientation === 'landscape' || (setup.orientation === 'auto' && reportLandscape);
  return `@page { size: ${size} ${landscape ? 'landscape' : 'portrait'}; margin: ${setup.marginMm}mm; }`;
}

/** "Margins (mm)": a text that is not a number becomes 0; a fraction is sent as it is (and refused). */
export function marginOf(text: string): number {
  const n = Number(text.trim());
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}
