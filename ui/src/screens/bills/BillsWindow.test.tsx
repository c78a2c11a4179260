import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { BillRow, BoqView } from '../../api/boq';
import { FakeCore } from '../../test/fakeCore';
import { BillsWindow } from './BillsWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
    setSaveStatus: () => {},
  }),
}));

const bill = (id: number, no: string, over: Partial<BillRow> = {}): BillRow => ({
  id,
  no,
  name: `Bill ${no}`,
  kind: 'measured',
  pay: null,
  methodOfMeasurement: '',
  notes: '',
  sort: id,
  amount: '1234.5',
  items: 2,
  rule: null,
  ...over,
});

function setup(bills: Record<string, 'read' | 'write'>) {
  Object.assign(access, { bills: undefined, boq: undefined }, bills);
  const core = new FakeCore().install();
  let version = 1;
  const rows = [bill(1, 'A', { rule: { prefix: 'A', separator: '.', digits: 3, start: 1, step: 1 } }), bill(2, 'B', { pay: 'lumpsum', kind: 'odd' }), bill(3, 'C')];
  const view = (): BoqView => ({
    projectId: 7,
    version,
    currency: 'AED',
    bills: rows,
    items: [],
    totals: { original: '3703.50', variations: '0.00', revised: '3703.50', fromBaseline: true },
    duplicates: {},
    canUndo: false,
    canRedo: false,
  });
  core.answer('load_boq', view);
  core.answer('create_bill', (args) => {
    const input = args.bill as { no: string };
    if (input.no === 'X') throw { kind: 'invalid', message: 'Numbering rule: 1–6 digits, step ≥ 1, start ≥ 0.' };
    version += 1;
    return view();
  });
  render(<BillsWindow />);
  return core;
}

const toolbarButtons = () => {
  const bar = screen.queryByRole('toolbar', { name: 'Bills' });
  return bar ? within(bar).getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent) : [];
};

describe('the bills screen', () => {
  it('lists the bills with their labels, rule patterns, counts, money and the contract total', async () => {
    setup({ bills: 'write', boq: 'write' });
    const grid = await screen.findByRole('grid', { name: 'Bills' });
    const cells = within(grid)
      .getAllByRole('row')
      .slice(1)
      .map((r) => within(r).queryAllByRole('gridcell').map((c) => c.textContent));
    expect(cells.slice(0, 2)).toEqual([
      ['A', 'Bill A', 'Measured works', 'contract type', '', 'A.###', '2', '1,234.50'],
      ['B', 'Bill B', 'odd', 'Lump sum (% complete)', '', '—', '2', '1,234.50'],
    ]);
    expect(within(grid).getByText('Original contract (contract baseline)')).toBeDefined();
    expect(within(grid).getByText('3,703.50')).toBeDefined();
  });

  it.each([
    [{ bills: 'write', boq: 'write' } as const, ['New bill', 'Edit', 'Move up', 'Move down', 'Renumber BOQ IDs', 'Delete']],
    [{ bills: 'write', boq: 'read' } as const, ['New bill', 'Edit', 'Move up', 'Move down', 'Delete']],
    [{ bills: 'read', boq: 'write' } as const, ['Renumber BOQ IDs']],
    [{ bills: 'read', boq: 'read' } as const, []],
  ])('offers the actions that %j allows', async (rights, buttons) => {
    setup(rights);
    await screen.findByRole('grid', { name: 'Bills' });
    expect(toolbarButtons()).toEqual(buttons);
  });

  it('proposes the next number for a new bill, takes the typed number as prefix when the rule is ticked, and stays open on a refusal', async () => {
    const core = setup({ bills: 'write', boq: 'write' });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'New bill' }));
    const dialog = screen.getByRole('dialog', { name: 'New bill' });
    const no = within(dialog).getByLabelText('Bill no.');
    expect(no).toHaveProperty('value', '4');
    expect(within(dialog).getByLabelText('Prefix')).toHaveProperty('value', '4');

    await user.click(within(dialog).getByLabelText('Use a rule for this bill'));
    expect(within(dialog).queryByLabelText('Prefix')).toBeNull();
    await user.clear(no);
    await user.type(no, 'X');
    await user.click(within(dialog).getByLabelText('Use a rule for this bill'));
    expect(within(dialog).getByLabelText('Prefix')).toHaveProperty('value', 'X');
    expect(within(dialog).getByText('Example: X.001, sub-item X.001.01')).toBeDefined();

    await user.type(within(dialog).getByLabelText('Name'), 'Extra');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await within(dialog).findByText('Numbering rule: 1–6 digits, step ≥ 1, start ≥ 0.');
    expect(screen.getByRole('dialog', { name: 'New bill' })).toBeDefined();

    await user.clear(no);
    await user.type(no, 'D');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.called('create_bill').map((c) => [c.args.version, (c.args.bill as { no: string; rule: { prefix: string } }).rule.prefix])).toEqual([
      [1, 'X'],
      [1, 'X'],
    ]);
  });
});
