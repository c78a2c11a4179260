import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { PackageRow } from '../../api/quotes';
import { FakeCore } from '../../test/fakeCore';
import { QuotationsWindow } from './QuotationsWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], session: null }),
}));

const pkg = (id: number, name: string, status: string): PackageRow => ({
  id, name, status, suppliers: 2, lines: 3, lowest: 'Acme', lowestTotal: '488549.4', recommended: null,
});

describe('the quotation comparison', () => {
  it('lists each package with its status by its label and the lowest total grouped', async () => {
    const core = new FakeCore().install();
    core.answer('project_version_of', () => 1);
    core.answer('list_quote_packages', () => [pkg(1, 'Steel', 'open'), pkg(2, 'Glazing', 'awarded'), pkg(3, 'Paint', 'closed')]);
    render(<QuotationsWindow />);
    const table = await screen.findByRole('table', { name: 'Packages' });
    await within(table).findByText('Steel');
    const cells = within(table).getAllByRole('row').slice(1).map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent));
    expect(cells).toEqual([
      ['Steel', '2', 'Acme 488,549.40', 'Open'],
      ['Glazing', '2', 'Acme 488,549.40', 'Awarded'],
      ['Paint', '2', 'Acme 488,549.40', 'Closed'],
    ]);
  });
});
