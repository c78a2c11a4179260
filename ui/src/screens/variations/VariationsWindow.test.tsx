import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { VariationDetail, VariationRow } from '../../api/change';
import { FakeCore } from '../../test/fakeCore';
import { VariationsWindow } from './VariationsWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
  }),
}));

const row = (over: Partial<VariationRow>): VariationRow => ({
  id: 1,
  ref: 'VO-001',
  title: 'Drainage',
  reason: '',
  date: '2025-01-10',
  status: 'draft',
  integration: 'separate',
  billId: null,
  approvedDate: null,
  amount: '1475.00',
  lines: 2,
  ageDays: null,
  integrated: false,
  ...over,
});

function setup(level: 'read' | 'write', rows: VariationRow[]) {
  access.variations = level;
  const core = new FakeCore().install();
  let version = 3;
  core.answer('project_version_of', () => version);
  core.answer('list_variations', () => rows.map((r) => ({ ...r })));
  core.answer('transition_vo', () => null);
  const detail = (id: number): VariationDetail => ({
    row: rows.find((r) => r.id === id)!,
    lines: [
      { id: 11, boqItemId: 5, itemRef: '1.001', description: 'Excavation', unit: 'm3', qty: '10', rate: '0', mode: 'omit', originalRate: '12.5', amount: '-125.00' },
      { id: 12, boqItemId: null, itemRef: null, description: 'Drain', unit: 'm', qty: '20', rate: '80', mode: 'add', originalRate: null, amount: '1600.00' },
    ],
  });
  core.answer('get_variation', (a) => detail(Number(a.id)));
  render(<VariationsWindow />);
  return { core, bump: () => ++version };
}

describe('the variations window', () => {
  it('shows the selected variation with its lines and total, and fetches it again on a reload', async () => {
    const { core } = setup('write', [row({ id: 1 }), row({ id: 2, ref: 'VO-002', status: 'pending', ageDays: 4 })]);
    const list = await screen.findByRole('grid', { name: 'Variations' });
    expect(within(list).getByRole('row', { name: /VO-002/ }).textContent).toContain('4');
    expect(within(list).getAllByRole('row').slice(1).map((r) => r.querySelectorAll('td')[3].textContent)).toEqual(['Draft', 'Pending']);
    expect(screen.getByLabelText('Variations by status').textContent).toBe('Pending: 1Draft: 1');
    expect(screen.getByText('Select a variation to see its lines.')).toBeDefined();

    await userEvent.click(within(list).getByRole('row', { name: /VO-001/ }));
    const lines = await screen.findByRole('table', { name: 'Lines' });
    expect(within(lines).getAllByRole('row').map((r) => r.textContent)).toEqual([
      'TypeItemDescriptionUnitQtyRateAmount',
      'Omit work1.001Excavationm31012.50-125.00EditDelete',
      'Add workDrainm2080.001,600.00EditDelete',
      'Total1,475.00',
    ]);
    expect(screen.getByText('Integrated in the separate Variations bill.')).toBeDefined();
    const actions = screen.getByRole('toolbar', { name: 'Variation actions' });
    expect(within(actions).getAllByRole('button').map((b) => b.textContent)).toEqual(['Submit', 'Delete', 'Edit header…', 'Add line']);

    const fetched = core.called('get_variation').length;
    await userEvent.click(within(actions).getByRole('button', { name: 'Submit' }));
    await waitFor(() => expect(core.called('get_variation').length).toBeGreaterThan(fetched));
    expect(core.called('transition_vo')[0].args).toEqual({ id: 1, version: 3, action: 'submit', on: null });
  });

  it('clears the detail when its fetch fails', async () => {
    const { core } = setup('write', [row({ id: 1 })]);
    await userEvent.click(await screen.findByRole('row', { name: /VO-001/ }));
    await screen.findByRole('table', { name: 'Lines' });
    core.answer('get_variation', () => {
      throw { kind: 'notFound', message: 'Record not found.' };
    });
    await userEvent.click(screen.getByRole('button', { name: 'Submit' }));
    await screen.findByText('Select a variation to see its lines.');
    expect(screen.getByRole('alert').textContent).toBe('Record not found.');
  });

  it('offers a read-only user no editing controls', async () => {
    setup('read', [row({ id: 1, status: 'approved', approvedDate: '2025-02-01', integration: 'same' })]);
    await userEvent.click(await screen.findByRole('row', { name: /VO-001/ }));
    await screen.findByRole('table', { name: 'Lines' });
    expect(screen.getByText('approved 2025-02-01')).toBeDefined();
    expect(document.querySelector('.vo-status .pill')!.textContent).toBe('Approved');
    expect(screen.getByText('Integrated in the same bill.')).toBeDefined();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).not.toContain('New variation');
    expect(screen.queryByRole('toolbar', { name: 'Variation actions' })).toBeNull();
    expect(within(screen.getByRole('table', { name: 'Lines' })).queryAllByRole('button')).toEqual([]);
  });

  it('says where the register was exported to', async () => {
    const { core } = setup('write', [row({ id: 1 })]);
    core.answer('export_vo_register', () => null);
    core.dialogPath = '/home/q/P-7 VO register.xlsx';
    await userEvent.click(await screen.findByRole('button', { name: 'Export register…' }));
    expect((await screen.findByRole('status')).textContent).toBe('Exported to /home/q/P-7 VO register.xlsx');
  });
});
