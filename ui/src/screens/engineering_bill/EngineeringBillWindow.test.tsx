import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { EngView } from '../../api/engineering';
import { FakeCore } from '../../test/fakeCore';
import { EngineeringBillWindow } from './EngineeringBillWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
  }),
}));

const view = (over: Partial<EngView> = {}): EngView => ({
  fee: '1000.00',
  earnOnSubmissionPct: '50',
  earnOnApprovalPct: '100',
  billId: null,
  cutoff: '2024-06-30',
  stages: [
    {
      id: 1, name: 'Concept', sharePct: '100', boqItemId: null, amount: '1234.567', progressPct: '0', earned: '0.00', claimedInIpc: false,
      deliverables: [],
    },
  ],
  totalShare: '100',
  totalAmount: '1234.567',
  totalEarned: '0.00',
  warnings: [],
  ...over,
});

function setup(level: 'read' | 'write', over: Partial<EngView> = {}) {
  access.engineering_bill = level;
  const core = new FakeCore().install();
  core.answer('project_version_of', () => 4);
  core.answer('get_eng', () => view(over));
  render(<EngineeringBillWindow />);
  return core;
}

describe('the engineering bill window', () => {
  it('offers Save only while a field differs and cuts money to two places', async () => {
    setup('write', { billId: 3 });
    const toolbar = await screen.findByRole('toolbar', { name: 'Engineering bill' });
    const fee = within(toolbar).getByLabelText('Fee');
    await waitFor(() => expect((fee as HTMLInputElement).value).toBe('1000.00'));
    expect(within(toolbar).queryByRole('button', { name: 'Save' })).toBeNull();
    fireEvent.change(fee, { target: { value: '1000' } });
    expect(within(toolbar).getByRole('button', { name: 'Save' })).toBeTruthy();
    fireEvent.change(fee, { target: { value: '1000.00' } });
    expect(within(toolbar).queryByRole('button', { name: 'Save' })).toBeNull();
    expect(within(toolbar).getByRole('button', { name: 'Update BOQ bill' })).toBeTruthy();
    expect(within(toolbar).queryByRole('button', { name: 'Standard stages' })).toBeNull();
    expect(screen.getAllByText('1,234.56').length).toBe(2);
  });

  it('shows the status of each deliverable by its label', async () => {
    const statuses = [['open', 'Open'], ['late', 'Late'], ['submitted', 'Submitted'], ['approved', 'Approved']] as const;
    const deliverables = statuses.map(([status], i) => ({
      id: i + 1, stageId: 1, name: `Drawing ${i + 1}`, weight: '1', transmittalRef: '', status, earnedPct: '0',
    }));
    const base = view();
    setup('read', { stages: [{ ...base.stages[0], deliverables }] });
    fireEvent.click(await screen.findByRole('button', { name: 'Expand Concept' }));
    for (const [i, [, label]] of statuses.entries()) {
      expect(screen.getByText(`Drawing ${i + 1}`).closest('tr')!.querySelector('.eng-status')!.textContent).toBe(label);
    }
  });

  it('lets a reader change only the cut-off', async () => {
    const core = setup('read');
    const toolbar = await screen.findByRole('toolbar', { name: 'Engineering bill' });
    await screen.findByText('Concept');
    expect(within(toolbar).queryAllByRole('button')).toEqual([]);
    expect((within(toolbar).getByLabelText('Fee') as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    fireEvent.doubleClick(screen.getByText('Concept'));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.change(within(toolbar).getByLabelText('Cut-off'), { target: { value: '2024-01-31' } });
    await waitFor(() => expect(core.calls.some((c) => c.cmd === 'get_eng' && c.args.cutoff === '2024-01-31')).toBe(true));
  });
});
