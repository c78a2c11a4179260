import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AuditRun } from '../../api/audit';
import { FakeCore } from '../../test/fakeCore';
import { CommercialAuditWindow } from './CommercialAuditWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], canWrite: () => true }),
}));

const run = { id: 3, cutoff: '2026-03-31', createdAt: '', narrative: '', totalAtRisk: '0.00', byAudit: [], findings: [] } as unknown as AuditRun;
const OFF = 'The AI assistant is switched off. Switch it on in Tools → AI assistant settings.';

describe('the commercial audit window', () => {
  it.each([
    ['Write with the AI assistant', 'ai_audit_narrative', 'Narrative'],
    ['Run the five audits', 'run_commercial_audit', 'Audit'],
  ])('shows the failure of %s beside it', async (button, cmd, place) => {
    const core = new FakeCore().install();
    core.answer('latest_commercial_audit', () => run);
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
