import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { Ir } from '../../api/site';
import { FakeCore } from '../../test/fakeCore';
import { MeasurementWindow } from './MeasurementWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
    session: { isAdmin: false },
  }),
}));

const ir = (id: number, no: string): Ir => ({ id, no, itemId: null, location: '', qty: '0', status: 'approved', date: '2024-01-05', approvedDate: '2024-01-05', remarks: '' });
const item = (id: number, isSummary: boolean) => ({ id, ref: `1.${id}`, description: 'Concrete', unit: 'm3', isSummary });

function setup(level: 'read' | 'write', items = [item(1, true), item(2, false)]) {
  access.measurement = level;
  const core = new FakeCore().install();
  core.answer('project_version_of', () => 4);
  core.answer('load_boq_for_measurement', () => ({ items }));
  core.answer('list_irs', () => [ir(1, 'IR-001'), ir(2, 'IR-002')]);
  core.answer('list_sheets', () => [
    { id: 5, no: 'MS-001', itemId: 2, location: 'Grid A', dims: [{ desc: '', n: '1', l: '2', w: '3', h: '', factor: '' }], qty: '1250.5', status: 'draft', date: '2024-01-06', irId: 2 },
  ]);
  return core;
}

describe('the measurement window', () => {
  it('proposes the next numbers and starts a sheet on the first measurable item with one line', async () => {
    setup('write');
    render(<MeasurementWindow />);
    const sheets = await screen.findByRole('grid', { name: 'Measurement sheets' });
    const row = within(sheets).getByText('MS-001').closest('tr')!;
    expect(within(row).getByText('1,250.5')).toBeDefined();
    expect(within(row).getByText('IR-002')).toBeDefined();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'New IR' }));
    expect((screen.getByLabelText('IR no.') as HTMLInputElement).value).toBe('IR-003');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect((screen.getByRole('button', { name: 'New sheet' }) as HTMLButtonElement).disabled).toBe(false));
    await user.click(screen.getByRole('button', { name: 'New sheet' }));
    const dialog = screen.getByRole('dialog', { name: 'New measurement sheet' });
    expect((within(dialog).getByLabelText('Sheet no.') as HTMLInputElement).value).toBe('MS-002');
    expect((within(dialog).getByLabelText('BOQ item') as HTMLInputElement).value).toBe('1.2 — Concrete');
    expect((within(dialog).getByLabelText('No. 1') as HTMLInputElement).value).toBe('1');
    expect(within(dialog).getByText(/The total is calculated when saved in m3\.$/)).toBeDefined();
    expect(within(within(dialog).getByLabelText('Linked IR')).getAllByRole('option').map((o) => o.textContent)).toEqual(['(none)', 'IR-001 (Approved)', 'IR-002 (Approved)']);
  });

  it.each([
    ['Inspection requests', 'IR-001', 'Approved'],
    ['Measurement sheets', 'MS-001', 'Draft'],
  ])('shows the status in the %s list by its label', async (grid, no, label) => {
    setup('read');
    render(<MeasurementWindow />);
    const list = await screen.findByRole('grid', { name: grid });
    expect(within((await within(list).findByText(no)).closest('tr')!).getByText(label)).toBeDefined();
  });

  it('keeps "New sheet" disabled while the BOQ has only summary rows', async () => {
    setup('write', [item(1, true)]);
    render(<MeasurementWindow />);
    await screen.findByText('MS-001');
    expect((screen.getByRole('button', { name: 'New sheet' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['measurement', () => <MeasurementWindow />, 'MS-001', ['New IR', 'New sheet', 'Upload IR log…', 'Delete']],
  ])('offers a reader of %s no editing controls', async (_key, view, shown, controls) => {
    setup('read');
    render(view());
    await screen.findByText(shown);
    for (const name of controls) expect(screen.queryByRole('button', { name })).toBeNull();
  });
});
