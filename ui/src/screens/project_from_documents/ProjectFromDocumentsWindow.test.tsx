import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { FakeCore } from '../../test/fakeCore';
import { ProjectFromDocumentsWindow } from './ProjectFromDocumentsWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ canWrite: () => true, setOpenProjects: () => {}, openWindow: () => {} }),
}));

const project = {
  id: 12, uuid: 'U12', epsNodeId: 1, code: 'DOC-1', name: 'Harbour works', client: '', consultant: '', contractor: '',
  currency: 'SAR', status: 'active', contractType: 'remeasured', start: null, completion: null, dataDate: null, version: 3,
  updatedAt: '2026-12-16T10:00:00+00:00',
};
const report = {
  projectId: 12, findings: [], particulars: [], items: 1, activities: 0,
  reconciliation: [{ bill: '1 Substructure', boq: '4998', schedule: null, summary: null }],
};
const progress = (jobId: string, status: string, error: string | null = null) =>
  ({ jobId, kind: 'project-from-documents', status, progress: status === 'running' ? 20 : 100, message: null, error });

function setup(events: ReturnType<typeof progress>[]) {
  const core = new FakeCore().install();
  let built = false;
  core.answer('get_eps_tree', () => ({ nodes: [{ id: 1, parentId: null, name: 'Enterprise', sort: 1 }], projects: built ? [project] : [] }));
  core.answer('latest_import_report', () => ({ kind: 'documents', createdAt: '2026-12-16T10:00:00+00:00', json: JSON.stringify(report) }));
  // The job may end before the command's answer reaches the window.
  core.answer('start_project_from_documents', () => {
    built = events.some((e) => e.status === 'done');
    for (const e of events) core.emit('job://progress', e);
    return 'J1';
  });
  render(<ProjectFromDocumentsWindow />);
  return core;
}

async function build() {
  const form = screen.getByRole('form', { name: 'New project from documents' });
  await waitFor(() => expect((within(form).getByLabelText('EPS node') as HTMLSelectElement).value).toBe('1'));
  fireEvent.change(within(form).getByLabelText('Code'), { target: { value: ' DOC-1 ' } });
  fireEvent.change(within(form).getByLabelText('Name'), { target: { value: 'Harbour works' } });
  fireEvent.click(within(form).getByRole('button', { name: 'Build the project' }));
}

describe('the project from documents window', () => {
  it('shows the report of a job that ended before its id came back', async () => {
    const core = setup([progress('J0', 'done'), progress('J1', 'running'), progress('J1', 'done')]);
    await build();
    const shown = await screen.findByRole('region', { name: 'Import report' });
    expect(within(shown).getByText('No findings.')).toBeTruthy();
    expect(within(shown).getByText('1 BOQ items · 0 activities')).toBeTruthy();
    expect(within(shown).getByRole('row', { name: '1 Substructure 4,998.00 — —' })).toBeTruthy();
    expect(within(shown).queryByRole('table', { name: 'Contract data' })).toBeNull();
    expect(core.called('start_project_from_documents')[0].args.input).toMatchObject({ code: 'DOC-1', epsNodeId: 1, currency: 'SAR' });
    expect(core.called('latest_import_report')[0].args).toEqual({ projectId: 12 });
  });

  it('reports a failed job and lets the user build again', async () => {
    setup([progress('J1', 'failed')]);
    await build();
    expect(await screen.findByText('The import failed.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Build the project' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
