// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AuditFinding, AuditRun } from '../../api/audit';
import { AUDIT_EXPORTS, exportFileName, findingsByFamily, withExtension } from './logic';

const finding = (audit: string, text: string): AuditFinding => ({
  audit, severity: 'high', itemId: null, itemRef: null, amountAtRisk: '0.00', infoOnly: false, text, fix: '',
});

describe('audit findings by family', () => {
  it('keeps the family order, the run order inside a family and leaves out empty families', () => {
    const run = {
      id: 1, cutoff: '2026-03-31', createdAt: '', narrative: '', totalAtRisk: '0.00', byAudit: [],
      findings: [finding('dayworks', 'd1'), finding('revenue', 'r1'), finding('other', 'o1'), finding('dayworks', 'd2')],
    } as AuditRun;
    expect(findingsByFamily(run).map((f) => [f.title, f.findings.map((x) => x.text)])).toEqual([
      ['Revenue leakage', ['r1']],
      ['Dayworks', ['d1', 'd2']],
      ['other', ['o1']],
    ]);
  });
});

describe('audit export names', () => {
  it('proposes the code, the cut-off, (AR) for the Arabic PDF only, and the extension', () => {
    expect(AUDIT_EXPORTS.map((e) => exportFileName('P-100', '2026-03-31', e))).toEqual([
      'P-100 commercial audit 2026-03-31.pdf',
      'P-100 commercial audit 2026-03-31 (AR).pdf',
      'P-100 commercial audit 2026-03-31.xlsx',
    ]);
  });

  it.each([
    ['/tmp/a', 'pdf', '/tmp/a.pdf'],
    ['/tmp/a.PDF', 'pdf', '/tmp/a.PDF'],
    ['/tmp/a.pdf', 'xlsx', '/tmp/a.pdf.xlsx'],
  ] as const)('%s as %s is written to %s', (path, format, expected) => {
    expect(withExtension(path, format)).toBe(expected);
  });
});
