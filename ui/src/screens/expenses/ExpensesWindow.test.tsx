import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FakeCore } from '../../test/fakeCore';
import { ExpensesWindow } from './ExpensesWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
    session: { isAdmin: false },
  }),
}));

const item = (id: number, isSummary: boolean) => ({ id, ref: `1.${id}`, description: 'Concrete', unit: 'm3', isSummary });

function setup(level: 'read' | 'write') {
  access.expenses = level;
  const core = new FakeCore().install();
  core.answer('project_version_of', () => 4);
  core.answer('load_boq_for_expenses', () => ({ items: [item(1, true), item(2, false)] }));
  core.answer('list_expenses', () => [
    { id: 3, itemId: null, costCategory: 'labour', description: 'Gang', vendor: '', docRef: '', date: '2024-01-07', budget: null, actual: '10.00', remaining: null, status: 'approved' },
  ]);
  core.answer('cost_categories', () => [{ key: 'labour', name: 'Labour' }]);
  return core;
}

describe('the expenses window', () => {
  it('shows an expense status by its label in the list and offers the labels in the form', async () => {
    setup('write');
    render(<ExpensesWindow />);
    const row = (await screen.findByText('Gang')).closest('tr')!;
    expect(within(row).getByText('Approved')).toBeDefined();
    await userEvent.setup().click(screen.getByRole('button', { name: 'New expense' }));
    const status = within(screen.getByRole('dialog', { name: 'New expense' })).getByLabelText('Status');
    expect(within(status).getAllByRole('option').map((o) => o.textContent)).toEqual(['Draft', 'Approved', 'Paid', 'Rejected']);
  });

  it('offers a reader no editing controls', async () => {
    setup('read');
    render(<ExpensesWindow />);
    await screen.findByText('Gang');
    for (const name of ['New expense', 'Delete']) expect(screen.queryByRole('button', { name })).toBeNull();
  });
});
