import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AuditFinding, AuditRun } from '../../api/audit';
import { FakeCore } from '../../test/fakeCore';
import { CommercialAuditWindow } from './CommercialAuditWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], canWrite: () => true }),
}));

const finding = (severity: string, text: string): AuditFinding => ({
  audit: 'revenue', severity, itemId: null, itemRef: '1.1', amountAtRisk: '488549.40', infoOnly: false, text, fix: 'Apply for it',
});

const emptyRun = { id: 3, cutoff: '2026-03-31', createdAt: '', narrative: '', totalAtRisk: '0.00', byAudit: [], findings: [] } as unknown as AuditRun;
const OFF = 'The AI assistant is switched off. Switch it on in Tools → AI assistant settings.';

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

  it.each([
    ['Write with the AI assistant', 'ai_audit_narrative', 'Narrative'],
    ['Run the five audits', 'run_commercial_audit', 'Audit'],
  ])('shows the failure of %s beside it', async (button, cmd, place) => {
    const core = new FakeCore().install();
    core.answer('latest_commercial_audit', () => emptyRun);
    core.answer(cmd, () => {
      throw { kind: 'invalid', message: OFF };
    });
    render(<CommercialAuditWindow />);
    fireEvent.click(await screen.findByRole('button', { name: button }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(OFF);
    const narrative = screen.getByRole('region', { name: 'Narrative for management' });
    expect(narrative.contains(alert)).toBe(place === 'Narrative');
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    expect(within(narrative).queryAllByRole('alert')).toHaveLength(place === 'Narrative' ? 1 : 0);
  });
});
