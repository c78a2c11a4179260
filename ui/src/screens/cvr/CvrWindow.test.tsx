import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CvrRow } from '../../api/control';
import { FakeCore } from '../../test/fakeCore';
import { CvrWindow } from './CvrWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], canWrite: () => false }),
}));

const row = (over: Partial<CvrRow>): CvrRow => ({
  billId: 1, label: '1 Works', applied: '1400.00', value: '1000.00', cost: '3500.00', margin: '-2500.00', marginPct: '-250', budget: null,
  finalValue: '5000.00', costToComplete: '0.00', forecastCost: '3500.00', forecastMargin: '1500.00', forecastMarginPct: '30', ...over,
});

describe('the CVR window', () => {
  it('shows the figures grouped, a missing budget as a dash, negatives in red, and sends an emptied cut-off as null', async () => {
    const core = new FakeCore().install();
    core.answer('project_version_of', () => 4);
    core.answer('get_cvr', () => ({ cutoff: '2025-03-31', valueSource: null, rows: [row({})], total: row({ billId: null, label: 'Total', budget: '3000.00' }) }));
    render(<CvrWindow />);
    expect(await screen.findByText('Value from no certified IPC yet')).toBeTruthy();
    const table = screen.getByRole('table', { name: 'Cost value reconciliation' });
    const works = within(table).getByRole('row', { name: /^1 Works/ });
    expect(within(works).getByText('—')).toBeTruthy();
    expect(within(works).getByText('-2,500.00').className).toContain('negative');
    expect(within(works).getByText('1,400.00').className).not.toContain('negative');
    expect(within(table).getByRole('row', { name: /^Total/ }).className).toBe('control-total');
    fireEvent.change(within(screen.getByRole('toolbar', { name: 'CVR' })).getByLabelText('Cut-off'), { target: { value: '' } });
    await waitFor(() => expect(core.calls.some((c) => c.cmd === 'get_cvr' && c.args.cutoff === null)).toBe(true));
  });
});
