import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { PeriodsView } from '../../api/periods';
import type { Terms } from '../../api/projects';
import { FakeCore } from '../../test/fakeCore';
import { summary } from '../../test/periods';
import { IpcCalendarWindow } from './IpcCalendarWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], openWindow: () => undefined }),
}));

describe('the IPA / IPC calendar', () => {
  it('shows each status by its label and the amounts grouped', async () => {
    const core = new FakeCore().install();
    const terms = { cutoffRule: 'month-end', ipaDays: 7, ipcDays: 14, payDays: 28 } as Terms;
    const periods = [
      summary({ id: 1, no: 1, status: 'paid', applied: '488549.40', certified: '480000.00', paid: '480000.00' }),
      summary({ id: 2, no: 2, status: 'certified', certified: '1250.00', outstanding: '1250.00' }),
      summary({ id: 3, no: 3, status: 'submitted' }),
      summary({ id: 4, no: 4, status: 'draft' }),
    ];
    core.answer('list_periods', (): PeriodsView => ({ projectId: 7, version: 1, currency: 'AED', terms, originalSum: '0.00', periods, nextCutoff: '2025-05-31' }));
    render(<IpcCalendarWindow />);
    const rows = within(await screen.findByRole('table')).getAllByRole('row').slice(1, 5);
    expect(rows.map((r) => r.querySelectorAll('td')[2].textContent)).toEqual(['Paid', 'Certified', 'Submitted', 'Draft (IPA)']);
    expect(within(rows[0]).getByText('488,549.40')).toBeDefined();
  });
});
