import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AuditFinding, AuditRun } from '../../api/audit';
import { FakeCore } from '../../test/fakeCore';
import { CommercialAuditWindow } from './CommercialAuditWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], canWrite: () => false }),
}));

const finding = (severity: string, text: string): AuditFinding => ({
  audit: 'revenue', severity, itemId: null, itemRef: '1.1', amountAtRisk: '488549.40', infoOnly: false, text, fix: 'Apply for it',
});

describe('the commercial audit window', () => {
  it('shows each severity by its label, the amounts grouped and the finding texts as the checks wrote them', async () => {
    const core = new FakeCore().install();
    const run: AuditRun = {
      id: 1, cutoff: '2025-01-31', createdAt: '2025-02-01T08:00:00Z', narrative: '', totalAtRisk: '1954197.60', byAudit: [['Revenue leakage', 4, '1954197.60']],
      findings: [finding('high', 'Measured 488549.40 not applied'), finding('medium', 'B'), finding('low', 'C'), finding('info', 'D')],
    };
    core.answer('latest_commercial_audit', () => run);
    render(<CommercialAuditWindow />);
    const table = await screen.findByRole('table', { name: 'Revenue leakage' });
    const rows = within(table).getAllByRole('row').slice(1).map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent));
    expect(rows.map((r) => r[0])).toEqual(['High', 'Medium', 'Low', 'Info']);
    expect(rows[0]).toEqual(['High', '1.1', 'Measured 488549.40 not applied', '488,549.40', 'Apply for it']);
    expect(screen.getAllByText('1,954,197.60').length).toBe(2);
  });
});
