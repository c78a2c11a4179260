import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { ProjectDefaults } from '../../api/projects';
import { FakeCore } from '../../test/fakeCore';
import { AdminPrefsDialog, dayCount } from './AdminPrefsDialog';

const builtin: ProjectDefaults = {
  contractType: 'remeasured', form: '', methodOfMeasurement: '', dlpDays: 365, retentionPct: '10', retentionLimitPct: '10', advancePct: '15',
  recoveryPct: '15', vatPct: '0', mosPct: '60', ipaDays: 7, ipcDays: 28, payDays: 121, cutoffRule: 'month-end', cutoffDay: null,
  precedence: ['contract', 'boq', 'certificates', 'cutoff', 'baseline', 'updates'],
};

describe('admin preferences', () => {
  it('reads typed day counts as numbers, anything else as 0', () => {
    expect(['30', ' 12 ', 'x', '', '7.9'].map(dayCount)).toEqual([30, 12, 0, 0, 7]);
  });

  it('sends the whole record with the reordered sources and says it was saved', async () => {
    const core = new FakeCore();
    core.answer('get_project_defaults', () => builtin);
    core.answer('save_project_defaults', () => null);
    core.install();
    render(<AdminPrefsDialog onClose={() => {}} />);
    const dialog = await screen.findByRole('dialog', { name: 'Admin preferences' });
    expect(within(dialog).getByRole('button', { name: 'Move Contract up' }).hasAttribute('disabled')).toBe(true);
    expect(within(dialog).getByRole('button', { name: 'Move Schedule updates down' }).hasAttribute('disabled')).toBe(true);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Move Contract down' }));
    const retention = within(dialog).getByLabelText('Retention %');
    await userEvent.clear(retention);
    await userEvent.type(retention, '5');
    const ipa = within(dialog).getByLabelText('IPA due (days after cut-off)');
    await userEvent.clear(ipa);
    await userEvent.type(ipa, 'soon');
    await userEvent.selectOptions(within(dialog).getByLabelText('Cut-off'), 'day-n');
    await userEvent.type(within(dialog).getByLabelText('Cut-off day'), '0');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect((await within(dialog).findByRole('status')).textContent).toBe('Saved. New projects will start with these terms.');
    expect(core.called('save_project_defaults')[0].args.defaults).toEqual({
      ...builtin,
      retentionPct: '5',
      ipaDays: 0,
      cutoffRule: 'day-n',
      cutoffDay: null,
      precedence: ['boq', 'contract', 'certificates', 'cutoff', 'baseline', 'updates'],
    });
  });
});
