import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { TakeoverSummary } from '../../api/takeover';
import { FakeCore } from '../../test/fakeCore';
import { TakeoverWindow } from './TakeoverWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
  }),
}));

const summary: TakeoverSummary = {
  certificates: 2, payments: 1, variations: 0, costs: 3, subcontractors: 1,
  findings: [{ severity: 'warn', area: 'Payment register, row 2', text: 'There is no IPC 9.', fix: 'Correct the row and import again; rows already imported are not duplicated.' }],
};

function setup(levels: Record<string, 'read' | 'write'>) {
  Object.assign(access, { takeover: undefined, projects: undefined }, levels);
  const core = new FakeCore().install();
  core.dialogPath = '/home/q/History.xlsx';
  render(<TakeoverWindow />);
  return { core, importButton: screen.getByRole('button', { name: 'Import history from Excel…' }) };
}

describe('the take-over window', () => {
  it('imports into the open project and shows the counts with the rows not taken', async () => {
    const { core, importButton } = setup({ takeover: 'write', projects: 'write' });
    core.answer('import_takeover', () => summary);
    fireEvent.click(importButton);
    const result = await screen.findByRole('region', { name: 'Import result' });
    expect(within(result).getByRole('status').textContent).toBe('Imported 2 certificates, 1 payment, 0 variations, 3 cost lines and 1 subcontractor.');
    const rows = within(result).getAllByRole('row');
    expect(rows[1].textContent).toContain('Payment register, row 2');
    expect(rows[1].textContent).toContain('There is no IPC 9.');
    expect(core.called('import_takeover')[0].args).toEqual({ projectId: 7, path: '/home/q/History.xlsx' });

    // A failed import shows its error instead of the last result.
    core.answer('import_takeover', () => {
      throw { kind: 'invalid', message: 'Cannot read the workbook: Cannot detect file format' };
    });
    fireEvent.click(importButton);
    expect((await screen.findByRole('alert')).textContent).toBe('Cannot read the workbook: Cannot detect file format');
    expect(screen.queryByRole('region', { name: 'Import result' })).toBeNull();
  });

  it('shows the outcome of the last thing started only', async () => {
    const { core, importButton } = setup({ takeover: 'write', projects: 'write' });
    core.answer('download_takeover_template', () => null);
    core.answer('import_takeover', () => summary);
    fireEvent.click(screen.getByRole('button', { name: 'Download template…' }));
    await screen.findByText('The template was saved.');
    fireEvent.click(importButton);
    await screen.findByRole('region', { name: 'Import result' });
    expect(screen.queryByText('The template was saved.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Download template…' }));
    await screen.findByText('The template was saved.');
    expect(screen.queryByRole('region', { name: 'Import result' })).toBeNull();
  });

  it.each([
    ['the take-over window only', { takeover: 'write' }],
    ['the projects only', { takeover: 'read', projects: 'write' }],
  ] as const)('offers the import only with write access to both, not with %s', async (_what, levels) => {
    const { importButton } = setup(levels);
    await waitFor(() => expect(importButton.hasAttribute('disabled')).toBe(true));
    expect(screen.getByRole('button', { name: 'Download template…' }).hasAttribute('disabled')).toBe(false);
  });
});
