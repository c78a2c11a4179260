import { describe, expect, it } from 'vitest';
import type { PageSetup, ReportDef } from '../../api/reports';
import { exportFileName, exportStatus, groupReports, marginOf, previewCell, previewFieldValue, printPageRule, reportLanguage } from './logic';

const def = (key: string, group: string): ReportDef => ({
  key, title: key, group, module: 'boq', period: false, arabic: false, landscape: false,
});
const setup: PageSetup = {
  paper: 'a4', orientation: 'auto', marginMm: 15, company: '', header: '', footer: '', logo: null, lang: 'en',
};

describe('reports window logic', () => {
  it.each([
    ['an Arabic edition chosen for it', true, { ipc: 'ar' }, 'ar'],
    ['Arabic chosen for another report', true, { vo_register: 'ar' }, 'en'],
    ['English chosen for it', true, { ipc: 'en', vo_register: 'ar' }, 'en'],
    ['nothing chosen', true, {}, 'en'],
    ['no Arabic edition', false, { ipc: 'ar' }, 'en'],
  ] as const)('builds a report with %s in the language it asks', (_case, arabic, chosen, lang) => {
    expect(reportLanguage({ key: 'ipc', arabic }, chosen)).toBe(lang);
  });

  it('groups by first appearance', () => {
    const groups = groupReports([def('a', 'BOQ'), def('b', 'Payment'), def('c', 'BOQ')]);
    expect(groups.map(([g, list]) => `${g}:${list.map((r) => r.key).join(',')}`)).toEqual(['BOQ:a,c', 'Payment:b']);
  });

  it.each([
    ['1234.5', 'money', '1,234.50'],
    ['1234.5', 'number', '1234.5'],
    ['7', 'pct', '7 %'],
    ['', 'pct', ''],
    ['', 'money', ''],
    ['2025-01-31', 'date', '2025-01-31'],
  ] as const)('shows the cell %s of kind %s as %s', (text, kind, shown) => {
    expect(previewCell(text, kind)).toBe(shown);
  });

  it.each([
    ['-1234567.50', '-1,234,567.50'],
    ['1,234.50', '1,234.50'],
    ['3', '3'],
    ['12.5', '12.5'],
    ['-334089.96 (-12.3 %)', '-334,089.96 (-12.3 %)'],
    ['488549.40 (7 %)', '488,549.40 (7 %)'],
    ['Tower 1000.00 (east)', 'Tower 1000.00 (east)'],
    ['2024-01-05', '2024-01-05'],
  ])('groups the amount of the field value %j only', (value, shown) => {
    expect(previewFieldValue(value)).toBe(shown);
  });

  it('names the export file after the project and the title', () => {
    expect(exportFileName('P1', 'Payment application — item valuation', 'pdf')).toBe('P1 Payment application — item valuation.pdf');
    expect(exportFileName('P1', 'IPA / IPC calendar', 'xlsx')).toBe('P1 IPA IPC calendar.xlsx');
    // The Arabic edition is named as the audit trail names it.
    expect(exportFileName('P1', 'Payment certificate', 'pdf', 'ar')).toBe('P1 Payment certificate (AR).pdf');
    expect(exportFileName('P1', 'Cash flow (gross & net)', 'pdf')).toBe('P1 Cash flow (gross & net).pdf');
  });

  it('shows the export status of the last event', () => {
    const base = { jobId: 'j', kind: 'report-export', progress: 10, message: 'Preparing the report', error: null };
    expect(exportStatus({ ...base, status: 'running' })).toEqual({ status: 'Preparing the report 10 %', error: '' });
    expect(exportStatus({ ...base, status: 'done' }).status).toBe('Saved.');
    expect(exportStatus({ ...base, status: 'failed' })).toEqual({ status: 'Export failed.', error: 'The export failed.' });
    expect(exportStatus({ ...base, status: 'failed', error: 'Export as PDF or Excel.' }).error).toBe('Export as PDF or Excel.');
    expect(exportStatus({ ...base, status: 'cancelled' })).toEqual({ status: '', error: '' });
  });

  it('prints with the setup page', () => {
    expect(printPageRule(setup, true)).toBe('@page { size: A4 landscape; margin: 15mm; }');
    expect(printPageRule({ ...setup, paper: 'us-letter', orientation: 'portrait', marginMm: 500 }, true)).toBe(
      '@page { size: letter portrait; margin: 500mm; }',
    );
    expect(printPageRule({ ...setup, paper: 'a3', orientation: 'landscape' }, false)).toBe('@page { size: A3 landscape; margin: 15mm; }');
  });

  it('reads the margin entry', () => {
    expect(marginOf('12')).toBe(12);
    expect(marginOf('abc')).toBe(0);
    expect(marginOf('')).toBe(0);
    expect(marginOf('12.5')).toBe(12.5);
  });
});
