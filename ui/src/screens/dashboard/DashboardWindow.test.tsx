import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DashboardView } from '../../api/dashboard';
import { FakeCore } from '../../test/fakeCore';
import { DashboardWindow } from './DashboardWindow';

const app = { openProjects: [] as { id: number; code: string; name: string }[], openWindow: vi.fn(), setOpenProjects: vi.fn(), write: true };
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ ...app, canWrite: () => app.write }),
}));

const project = (id: number, code: string) => ({
  id, uuid: `u${id}`, epsNodeId: 1, code, name: `Tower ${id}`, client: '', consultant: '', contractor: '', currency: 'SAR', status: 'active',
  contractType: 'remeasured', start: null, completion: null, dataDate: null, version: 1, updatedAt: '',
});

const viewOf = (ids: number[]): DashboardView => ({
  projectIds: ids,
  title: ids.length === 1 ? 'P-1 — Tower 1' : `${ids.length} projects`,
  cutoff: '2025-06-30',
  currency: 'SAR',
  mixedCurrency: false,
  tiles: [{ key: 'original', label: 'Original contract', value: '1234567.8', kind: 'money', note: null, window: null, level: null }],
  narrative: ['All well.'],
  remarks: [],
  alerts: ids.map((id) => ({ level: 'bad', text: `Alert of ${id}`, window: 'payment_log', projectId: id })),
  sections: [
    { key: 'exec', title: 'Executive summary', window: null, edit: ids.length === 1 ? 'remarks' : null, blocks: [] },
    { key: 'key', title: 'Key figures', window: null, edit: null, blocks: [] },
    { key: 'attention', title: 'Attention points', window: null, edit: null, blocks: [] },
  ],
  cutoffs: [],
  versions: ids.map((id) => [id, 4]),
});

function setup(ids: number[] = [], layout: () => unknown = () => ({ visible: ['exec', 'key', 'attention'] })) {
  app.openProjects = ids.map((id) => ({ id, code: `P-${id}`, name: `Tower ${id}` }));
  const core = new FakeCore().install();
  core.answer('get_eps_tree', () => ({ nodes: [], projects: [project(1, 'P-1'), project(2, 'P-2')] }));
  core.answer('get_dashboard_layout', layout);
  core.answer('get_dashboard', (a) => viewOf(a.projectIds as number[]));
  core.answer('save_dashboard_layout', () => null);
  const { unmount } = render(<DashboardWindow />);
  return Object.assign(core, { unmount });
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the dashboard window', () => {
  it('shows the first project to a newcomer, its money tiles grouped and cut', async () => {
    const core = setup();
    await screen.findByText('cut-off 2025-06-30 · SAR');
    expect(core.called('get_dashboard')[0].args).toEqual({ projectIds: [1], cutoff: null });
    expect(screen.getByText('1,234,567.80')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Inputs…' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Edit ›' })).toBeTruthy();
  });

  it('reloads when a shown project version changes, and stops checking once closed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const core = setup([1, 2]);
    await screen.findByRole('heading', { name: '2 projects' });
    let version = 4;
    core.answer('project_version_of', (a) => (a.projectId === 2 ? version : 4));
    await act(async () => vi.advanceTimersByTime(5000));
    await waitFor(() => expect(core.called('project_version_of').map((c) => c.args.projectId)).toEqual([1, 2]));
    expect(core.called('get_dashboard')).toHaveLength(1);

    version = 5;
    await act(async () => vi.advanceTimersByTime(5000));
    await waitFor(() => expect(core.called('get_dashboard')).toHaveLength(2));

    core.unmount();
    const asked = core.called('project_version_of').length;
    await act(async () => vi.advanceTimersByTime(15000));
    expect(core.called('project_version_of')).toHaveLength(asked);
  });

  it('offers no inputs with two projects and asks before opening another project', async () => {
    setup([1]);
    await screen.findByRole('heading', { name: 'P-1 — Tower 1' });
    fireEvent.click(screen.getByRole('button', { name: 'Projects…' }));
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Projects' })).getByLabelText('P-2 — Tower 2 (SAR)'));
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await screen.findByRole('heading', { name: '2 projects' });
    expect(screen.queryByRole('button', { name: 'Inputs…' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Edit ›' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Alert of 1' }));
    expect(app.openWindow).toHaveBeenCalledWith('payment_log');
    fireEvent.click(screen.getByRole('button', { name: 'Alert of 2' }));
    const question = screen.getByRole('dialog', { name: 'Open project' });
    expect(within(question).getByText('Open P-2 — Tower 2 to see this?')).toBeTruthy();
    fireEvent.click(within(question).getByRole('button', { name: 'Open' }));
    expect(app.setOpenProjects).toHaveBeenCalledWith([expect.objectContaining({ id: 2, code: 'P-2' })]);
  });

  it('waits for the stored layout and draws the cards once, in its order', async () => {
    let release = () => {};
    const core = setup([1], () => new Promise((done) => (release = () => done({ visible: ['attention', 'exec'] }))));
    await waitFor(() => expect(core.called('get_dashboard').length).toBeGreaterThan(0));
    await act(async () => {});
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(screen.queryByRole('region')).toBeNull();
    await act(async () => release());
    expect(screen.getAllByRole('region').map((r) => r.getAttribute('aria-labelledby'))).toEqual(['dash-attention', 'dash-exec']);
    expect(screen.queryByText('Loading…')).toBeNull();
  });

  it('hides a section at once and saves the layout, whatever the save answers', async () => {
    const core = setup([1]);
    core.answer('save_dashboard_layout', () => {
      throw { kind: 'invalid', message: 'Unknown section.' };
    });
    await screen.findByRole('region', { name: 'Key figures' });
    fireEvent.click(screen.getByRole('button', { name: 'Hide Key figures' }));
    expect(screen.queryByRole('region', { name: 'Key figures' })).toBeNull();
    expect(core.called('save_dashboard_layout')[0].args).toEqual({ layout: { visible: ['exec', 'attention'] } });
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
