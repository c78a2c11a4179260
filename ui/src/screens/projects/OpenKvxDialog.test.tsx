import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { KvxInfo, MergeReport } from '../../api/projectFiles';
import { FakeCore } from '../../test/fakeCore';
import { ExportKvxDialog, kvxFileName, MERGE_RULE, OpenKvxDialog } from './ProjectFileDialogs';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }] }),
}));

const info = (over: Partial<KvxInfo> = {}): KvxInfo => ({
  code: 'P-7', name: 'Tower', exportedAt: '2026-03-01T08:15:42Z', exportedBy: 'Ada', appVersion: '0.5.0', items: 2, periods: 0,
  matchingProject: null, ...over,
});
const report: MergeReport = { projectId: 9, inserted: 4, updated: 0, unchanged: 0, lockedSkipped: 0, conflicts: [], warnings: [] };

function setup(header: KvxInfo | (() => never)) {
  const core = new FakeCore().install();
  core.dialogPath = '/home/q/P-7 backup.zip';
  core.answer('get_eps_tree', () => ({ nodes: [{ id: 1 }], projects: [{ id: 7, code: 'P-7', name: 'Tower' }] }));
  core.answer('read_kvx_info', typeof header === 'function' ? header : () => header);
  core.answer('import_kvx_new', () => report);
  core.answer('project_version_of', () => 3);
  core.answer('merge_kvx', () => report);
  render(<OpenKvxDialog mode="restore" onClose={() => {}} />);
  return { core, dialog: screen.getByRole('dialog', { name: 'Restore project from backup' }) };
}

describe('the restore dialog', () => {
  it('reads a backup zip and imports it once as a new project', async () => {
    const { core, dialog } = setup(info());
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose file…' }));
    await within(dialog).findByText('P-7 — Tower');
    expect(core.dialogCalls[0]).toEqual({ kind: 'open', options: { filters: [{ name: 'Project backup or project file', extensions: ['zip', 'kvx'] }] } });
    expect(core.called('read_kvx_info')[0].args).toEqual({ path: '/home/q/P-7 backup.zip' });
    expect((within(dialog).getByLabelText('Open as a new project') as HTMLInputElement).checked).toBe(true);
    const open = within(dialog).getByRole('button', { name: 'Open as new project' });
    await waitFor(() => expect(open.hasAttribute('disabled')).toBe(false));
    fireEvent.click(open);
    expect((await within(dialog).findByRole('status')).textContent).toBe('Imported as P-7. Open it from Projects (EPS).');
    expect(core.called('import_kvx_new')[0].args).toEqual({ path: '/home/q/P-7 backup.zip', epsNodeId: 1, code: 'P-7', name: 'Tower' });
    expect(open.hasAttribute('disabled')).toBe(true);
  });

  it('offers the merge into the project the backup came from', async () => {
    const { core, dialog } = setup(info({ matchingProject: 7 }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose file…' }));
    await within(dialog).findByText('P-7 — Tower');
    expect((within(dialog).getByLabelText('Merge into the same project here') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Merge' }));
    expect((await within(dialog).findByRole('status')).textContent).toBe('Merged.');
    expect(core.called('merge_kvx')[0].args).toEqual({ path: '/home/q/P-7 backup.zip', projectId: 7, version: 3, force: [] });
    // Merged once, the file is not merged again until one is chosen anew.
    expect(within(dialog).getByRole('button', { name: 'Merge' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose file…' }));
    await waitFor(() => expect(within(dialog).getByRole('button', { name: 'Merge' }).hasAttribute('disabled')).toBe(false));
    expect(within(dialog).getByText(MERGE_RULE)).toBeDefined();
  });

  it('refuses a damaged backup with the reader\'s text and offers nothing', async () => {
    const { dialog } = setup(() => {
      throw { kind: 'invalid', message: 'This is not a Korvata project file (.kvx).' };
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose file…' }));
    expect((await within(dialog).findByRole('alert')).textContent).toContain('This is not a Korvata project file (.kvx).');
    expect(within(dialog).queryByRole('button', { name: 'Open as new project' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Merge' })).toBeNull();
  });
});

describe('the project file export', () => {
  it('proposes the project code as the file name', async () => {
    const core = new FakeCore().install();
    core.dialogPath = null;
    core.answer('get_eps_tree', () => ({ nodes: [], projects: [{ id: 7, code: 'P-7', name: 'Tower' }] }));
    render(<ExportKvxDialog onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'Export project file (.kvx)' });
    await within(dialog).findByRole('option', { name: 'P-7 — Tower' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save as…' }));
    await waitFor(() => expect(core.dialogCalls).toHaveLength(1));
    expect(core.dialogCalls[0].options).toMatchObject({ defaultPath: 'P-7.kvx' });
    expect(kvxFileName('A/B:C')).toBe('A_B_C.kvx');
    expect(kvxFileName('..')).toBe('Project.kvx');
    expect(kvxFileName('P-7')).toBe('P-7.kvx');
  });
});
