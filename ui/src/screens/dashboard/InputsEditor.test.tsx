import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { InputsView } from '../../api/dashboard';
import { FakeCore } from '../../test/fakeCore';
import { InputsEditor } from './InputsEditor';

vi.mock('../../api/bridge', async (original) => ({
  ...(await original<typeof import('../../api/bridge')>()),
  openDialog: vi.fn(async () => '/w/inputs.xlsx'),
}));

const inputs: InputsView = {
  types: [
    {
      key: 'early_warnings',
      label: 'Early warnings',
      fields: [
        { key: 'ref', label: 'Ref.', kind: 'text', options: [] },
        { key: 'title', label: 'Title', kind: 'text', options: [] },
        { key: 'likelihood', label: 'Likelihood', kind: 'select', options: ['High', 'Medium', 'Low'] },
        { key: 'potential_cost', label: 'Potential cost', kind: 'money', options: [] },
        { key: 'action', label: 'Action', kind: 'long', options: [] },
      ],
    },
    { key: 'remarks', label: 'Remarks', fields: [{ key: 'text', label: 'Remark', kind: 'long', options: [] }] },
  ],
  rows: {
    early_warnings: [{ id: 11, values: { ref: 'EW-001', title: 'Late drawings', likelihood: 'High', potential_cost: '12500.5', action: 'Chase' } }],
    remarks: [],
  },
};

function setup(writable: boolean) {
  const core = new FakeCore().install();
  core.answer('list_dashboard_inputs', () => inputs);
  core.answer('project_version_of', () => 4);
  const changed = vi.fn();
  render(<InputsEditor projectId={7} writable={writable} firstTab="early_warnings" onChanged={changed} onClose={() => {}} />);
  return { core, changed };
}

describe('the dashboard inputs editor', () => {
  it('lists the tabs with their counts and the row with its money cut, not rounded', async () => {
    setup(true);
    await screen.findByRole('tab', { name: 'Early warnings (1)' });
    expect(screen.getByRole('tab', { name: 'Remarks (0)' })).toBeTruthy();
    const table = screen.getByRole('table', { name: 'Early warnings' });
    expect(within(table).getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['Ref.', 'Title', 'Likelihood', 'Potential cost', '']);
    expect(within(table).getByText('12,500.50')).toBeTruthy();
  });

  it('saves a new row with only the fields touched, after asking the version, then reloads', async () => {
    const { core, changed } = setup(true);
    fireEvent.click(await screen.findByRole('button', { name: 'Add row' }));
    const form = screen.getByRole('dialog', { name: 'Early warnings — new' });
    expect((within(form).getByLabelText('Ref.') as HTMLInputElement).placeholder).toBe('automatic');
    expect((within(form).getByLabelText('Likelihood') as HTMLSelectElement).value).toBe('High');
    fireEvent.change(within(form).getByLabelText('Title'), { target: { value: 'Access road' } });
    core.answer('save_dashboard_input', () => 12);
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(core.called('save_dashboard_input')[0].args).toEqual({ projectId: 7, version: 4, kind: 'early_warnings', id: null, values: { title: 'Access road' } });
    const order = core.calls.map((c) => c.cmd);
    expect(order.slice(-3)).toEqual(['project_version_of', 'save_dashboard_input', 'list_dashboard_inputs']);
    expect(screen.queryByRole('dialog', { name: 'Early warnings — new' })).toBeNull();
  });

  it('keeps the form open with the error when the save is refused', async () => {
    const { core, changed } = setup(true);
    fireEvent.doubleClick(await screen.findByText('Late drawings'));
    const form = screen.getByRole('dialog', { name: 'Early warnings — edit' });
    core.answer('save_dashboard_input', () => {
      throw { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 5 };
    });
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await screen.findByText('Someone saved a newer copy of this project.');
    expect(core.called('save_dashboard_input')[0].args.values).toEqual(inputs.rows.early_warnings[0].values);
    expect(screen.getByRole('dialog', { name: 'Early warnings — edit' })).toBeTruthy();
    expect(changed).not.toHaveBeenCalled();
  });

  it('uploads in two steps: the trial and its counts, then the upload proper', async () => {
    const { core, changed } = setup(true);
    core.answer('upload_dashboard_inputs', (a) => [{ kind: 'early_warnings', label: 'Early warnings', new: a.apply ? 0 : 2, updates: 1 }]);
    fireEvent.click(await screen.findByRole('button', { name: 'Upload from Excel…' }));
    const question = await screen.findByRole('dialog', { name: 'Upload from Excel' });
    expect(within(question).getByText('Early warnings: 2 new, 1 update(s)')).toBeTruthy();
    expect(changed).not.toHaveBeenCalled();
    fireEvent.click(within(question).getByRole('button', { name: 'Upload' }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(core.called('upload_dashboard_inputs').map((c) => c.args)).toEqual([
      { projectId: 7, version: 4, path: '/w/inputs.xlsx', apply: false },
      { projectId: 7, version: 4, path: '/w/inputs.xlsx', apply: true },
    ]);
    expect(screen.queryByRole('dialog', { name: 'Upload from Excel' })).toBeNull();
  });

  it('gives a reader no way to change anything', async () => {
    const { core } = setup(false);
    fireEvent.doubleClick(await screen.findByText('Late drawings'));
    expect(screen.getByRole('button', { name: 'Download template / data' })).toBeTruthy();
    for (const name of ['Add row', 'Upload from Excel…', 'Delete']) expect(screen.queryByRole('button', { name })).toBeNull();
    expect(screen.queryByRole('dialog', { name: 'Early warnings — edit' })).toBeNull();
    expect(core.called('project_version_of')).toHaveLength(0);
  });
});
