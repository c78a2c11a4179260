import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { IssueRow } from '../../api/control';
import { FakeCore } from '../../test/fakeCore';
import { ThresholdsWindow } from './ThresholdsWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
  }),
}));

const issue = (over: Partial<IssueRow>): IssueRow => ({
  id: 1, key: 'period:1:payment', kind: 'payment', level: 'bad', title: 'Payment of IPC 1 is overdue', detail: 'Cut-off 2025-01-31, outstanding 10.00',
  status: 'open', assigneeId: null, assignee: null, note: '', createdAt: '2026-12-16T06:00:00+00:00', closedAt: null, ...over,
});

function setup(level: 'read' | 'write') {
  access.thresholds = level;
  const core = new FakeCore().install();
  core.answer('project_version_of', () => 4);
  core.answer('get_thresholds', () => ({ cpi: '0.95', spi: '0.9', voAge: 60, noticeDays: 28 }));
  core.answer('list_issues', () => [issue({}), issue({ id: 2, title: 'IPC 2 is overdue', level: 'warn', status: 'closed' })]);
  core.answer('list_project_members', () => [{ userId: 5, name: 'Quinn QS', username: 'qs', role: '' }]);
  render(<ThresholdsWindow />);
  return core;
}

describe('the thresholds and issues window', () => {
  it('saves the thresholds only when they differ, as typed texts and day numbers', async () => {
    const core = setup('write');
    const cpi = (await screen.findByLabelText('CPI below')) as HTMLInputElement;
    await waitFor(() => expect(cpi.value).toBe('0.95'));
    expect(screen.queryByRole('button', { name: 'Save thresholds' })).toBeNull();
    fireEvent.change(cpi, { target: { value: '1' } });
    fireEvent.change(screen.getByLabelText('VO pending over (days)'), { target: { value: '45' } });
    core.answer('set_thresholds', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Save thresholds' }));
    await waitFor(() => expect(core.calls.find((c) => c.cmd === 'set_thresholds')?.args).toEqual({
      projectId: 7, version: 4, thresholds: { cpi: '1', spi: '0.9', voAge: 45, noticeDays: 28 },
    }));
  });

  it('shows the kind and status of each issue by their labels and its title as the check wrote it', async () => {
    setup('read');
    await screen.findByText('Payment of IPC 1 is overdue');
    fireEvent.click(screen.getByLabelText('Show resolved and closed'));
    const cells = (title: string) => [...screen.getByText(title).closest('tr')!.querySelectorAll('td')].map((td) => td.textContent);
    expect(cells('Payment of IPC 1 is overdue').slice(1, 5)).toEqual(['Payment of IPC 1 is overdue', 'Cut-off 2025-01-31, outstanding 10.00', 'Payment', 'Open']);
    expect(cells('IPC 2 is overdue').slice(3, 5)).toEqual(['Payment', 'Closed']);
    expect(within(screen.getByRole('table', { name: 'Issues' })).queryByText('open')).toBeNull();
  });

  it('hides closed issues until asked, checks now and assigns from the editor', async () => {
    const core = setup('write');
    await screen.findByText('Payment of IPC 1 is overdue');
    expect(screen.queryByText('IPC 2 is overdue')).toBeNull();
    fireEvent.click(screen.getByLabelText('Show resolved and closed'));
    expect(screen.getByText('IPC 2 is overdue')).toBeTruthy();

    core.answer('refresh_issues', () => 0);
    fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    expect(await screen.findByText('No new issues.')).toBeTruthy();

    fireEvent.doubleClick(screen.getByText('Payment of IPC 1 is overdue'));
    const editor = await screen.findByRole('dialog', { name: 'Payment of IPC 1 is overdue' });
    fireEvent.change(within(editor).getByLabelText('Assignee'), { target: { value: '5' } });
    fireEvent.change(within(editor).getByLabelText('Note'), { target: { value: 'Chase' } });
    core.answer('update_issue', () => null);
    fireEvent.click(within(editor).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(core.calls.find((c) => c.cmd === 'update_issue')?.args).toEqual({ id: 1, status: 'open', assigneeId: 5, note: 'Chase' }));
  });

  it('is read-only without write access', async () => {
    setup('read');
    const cpi = (await screen.findByLabelText('CPI below')) as HTMLInputElement;
    expect(cpi.disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Check now' })).toBeNull();
    fireEvent.doubleClick(await screen.findByText('Payment of IPC 1 is overdue'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
