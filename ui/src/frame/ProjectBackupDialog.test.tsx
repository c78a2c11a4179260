import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { JobProgress } from '../api/types';
import { FakeCore } from '../test/fakeCore';
import { ProjectBackupDialog } from './ProjectBackupDialog';

vi.mock('../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }] }),
}));

const report = (over: Partial<JobProgress>): JobProgress => ({
  jobId: 'J1', kind: 'project-backup', status: 'running', progress: 0, message: 'Started', error: null, ...over,
});

function setup(start: (core: FakeCore) => string) {
  const core = new FakeCore().install();
  core.dialogPath = '/home/q/P-7 backup.zip';
  core.answer('get_eps_tree', () => ({ nodes: [], projects: [{ id: 7, code: 'P-7', name: 'Tower' }] }));
  core.answer('start_project_backup', () => start(core));
  core.answer('cancel_job', () => true);
  render(<ProjectBackupDialog onClose={() => {}} />);
  const dialog = screen.getByRole('dialog', { name: 'Back up a project (Excel by folder, .zip)' });
  return { core, dialog, saveAs: within(dialog).getByRole('button', { name: 'Save as…' }) };
}

describe('the project backup dialog', () => {
  it('follows its own job, also when it reported before the start call answered', async () => {
    const { core, dialog, saveAs } = setup((c) => {
      c.emit('job://progress', report({ jobId: 'OTHER', progress: 50, message: 'Somebody else' }));
      c.emit('job://progress', report({ progress: 35, message: 'Writing 12 workbooks' }));
      return 'J1';
    });
    await waitFor(() => expect(saveAs.hasAttribute('disabled')).toBe(false));
    fireEvent.click(saveAs);
    await within(dialog).findByText('Writing 12 workbooks');
    expect(within(dialog).getByText('35 %')).toBeDefined();
    expect(saveAs.hasAttribute('disabled')).toBe(true);
    expect(core.called('start_project_backup')[0].args).toEqual({ projectId: 7, path: '/home/q/P-7 backup.zip' });

    core.emit('job://progress', report({ jobId: 'OTHER', status: 'failed', error: 'Not ours.' }));
    core.emit('job://progress', report({ progress: 85, message: 'Zipping' }));
    await within(dialog).findByText('Zipping');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(core.called('cancel_job')[0].args).toEqual({ jobId: 'J1' });

    core.emit('job://progress', report({ status: 'done', progress: 100, message: 'Done' }));
    expect((await within(dialog).findByRole('status')).textContent).toBe('The backup was saved.');
    expect(within(dialog).queryByRole('alert')).toBeNull();
    expect(saveAs.hasAttribute('disabled')).toBe(false);
  });

  it.each([
    ['the job error', 'Could not write the zip: disk full', 'Could not write the zip: disk full'],
    ['a stock text without one', null, 'The backup failed.'],
  ])('shows %s when the job fails', async (_what, error, shown) => {
    const { core, dialog, saveAs } = setup(() => 'J1');
    await waitFor(() => expect(saveAs.hasAttribute('disabled')).toBe(false));
    fireEvent.click(saveAs);
    await waitFor(() => expect(core.called('start_project_backup')).toHaveLength(1));
    core.emit('job://progress', report({ status: 'failed', progress: 40, error }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe(shown);
  });
});
