// The report documents, catalogue entries and page setup as the core sends them.
export type ReportColKind = 'text' | 'money' | 'number' | 'pct' | 'date';

export interface ReportDef {
  key: string;
  title: string;
  group: string;
  module: string;
  period: boolean;
  arabic: boolean;
  landscape: boolean;
}

export interface ReportColumn {
  label: string;
  kind: ReportColKind;
}

export type ReportBlock =
  | { type: 'heading'; text: string }
  | { type: 'text'; text: string }
  | { type: 'fields'; pairs: [string, string][] }
  | { type: 'table'; columns: ReportColumn[]; rows: string[][]; strong: number[]; total: string[] | null };

export interface ReportDoc {
  key: string;
  title: string;
  subtitle: string;
  project: string;
  currency: string;
  date: string;
  lang: string;
  landscape: boolean;
  blocks: ReportBlock[];
}

export interface ReportParams {
  periodId: number | null;
  cutoff: string | null;
  lang: string | null;
}

export interface PageSetup {
  paper: 'a4' | 'a3' | 'us-letter';
  orientation: 'auto' | 'portrait' | 'landscape';
  marginMm: number;
  company: string;
  header: string;
  footer: string;
  logo: string | null;
  lang: string;
}
