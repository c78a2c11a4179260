import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Notice } from '../../api/registers';
import { FakeCore } from '../../test/fakeCore';
import { NoticesWindow } from './NoticesWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], canWrite: () => true }),
}));

const notice = (id: number, status: string): Notice => ({
  id, no: `N-00${id}`, type: 'general', clause: '20.1', date: '2025-01-10', eventDate: '2025-01-02', days: 28,
  recipient: 'The Engineer', subject: `Notice ${id}`, status, body: '', claimId: null, timeBar: null, timeBarState: null,
});

describe('the notices window', () => {
  it('shows each status by its label in the list and offers the labels in the editor', async () => {
    const core = new FakeCore().install();
    const statuses = [['draft', 'Draft'], ['sent', 'Sent'], ['acknowledged', 'Acknowledged'], ['closed', 'Closed']];
    core.answer('project_version_of', () => 1);
    core.answer('list_notices', () => statuses.map(([s], i) => notice(i + 1, s)));
    core.answer('list_notice_templates', () => []);
    core.answer('list_register', () => ({ rows: [] }));
    render(<NoticesWindow />);
    const table = await screen.findByRole('table', { name: 'Notices' });
    await within(table).findByText('N-001');
    const rows = within(table).getAllByRole('row').slice(1);
    expect(rows.map((r) => r.querySelectorAll('td')[7].textContent)).toEqual(statuses.map(([, label]) => label));
    fireEvent.doubleClick(rows[1]);
    const status = within(await screen.findByRole('dialog')).getByLabelText('Status');
    expect(within(status).getAllByRole('option').map((o) => o.textContent)).toEqual(statuses.map(([, label]) => label));
    expect((status as HTMLSelectElement).value).toBe('sent');
  });
});
