import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PeriodDetail, PeriodItem, PeriodSummary, PeriodsView } from '../../api/periods';
import type { Terms } from '../../api/projects';
import { FakeCore } from '../../test/fakeCore';
import { PaymentApplicationsWindow } from './PaymentApplicationsWindow';
import { QUANTITY_CONFLICT } from '../../subsystems/valuation/paymentLabels';
import { summary } from '../../test/periods';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
    session: { isAdmin: false },
  }),
}));

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const lines = (j: string) => ({ a: '100.00', b: '0.00', c: '0.00', d: '100.00', e: '10.00', f: '0.00', g: '0.00', hc: '90.00', h: '90.00', i: '13.50', j, k: '0.00' });

const concrete: PeriodItem = {
  itemId: 5, billId: 1, parentId: null, ref: '1.1', description: 'Concrete', unit: 'm3', isSummary: false, isVo: false, isSum: false, basis: 'remeasure',
  boqQty: '100', rate: '10', boqAmount: '1000.00', prevSub: '2.5', sub: '12.75', subValue: '127.50', prevAppr: '0', appr: '0', apprValue: '0.00', subPct: null, apprPct: null, flag: null,
};

function setup(periods: PeriodSummary[], over: Partial<PeriodDetail> = {}) {
  access.payment_applications = 'write';
  const core = new FakeCore().install();
  let version = 3;
  const view = (): PeriodsView => ({ projectId: 7, version, currency: 'AED', terms: {} as Terms, originalSum: '1000.00', periods, nextCutoff: '2025-02-28' });
  const detail = (args: Record<string, unknown>): PeriodDetail => ({
    version,
    summary: periods.find((p) => p.id === args.periodId)!,
    previousId: null,
    items: [concrete],
    applied: lines('103.50'),
    certified: lines('0.00'),
    mos: '0',
    mosAppr: null,
    ded: null,
    notes: '',
    hist: null,
    originalSum: '1000.00',
    terms: {} as Terms,
    bills: [],
    ...over,
  });
  core.answer('list_periods', view);
  core.answer('get_period', detail);
  core.answer('set_period_values', () => ++version);
  render(<PaymentApplicationsWindow />);
  return {
    core,
    bump: () => ++version,
  };
}

describe('the payment-applications window', () => {
  it('shows the selected application with its lines, the exact this-period quantity and its actions', async () => {
    setup([summary({ id: 1, no: 1, status: 'certified', certified: '2207.56' }), summary({ id: 2, no: 2, applied: '103.50' })]);
    const toolbar = await screen.findByRole('toolbar', { name: 'Application' });
    expect(within(toolbar).getByText('IPC 2')).toBeDefined();
    expect(within(toolbar).getByRole('button', { name: 'Submit IPA' })).toBeDefined();
    expect((within(toolbar).getByRole('button', { name: '⟲ Milestones' }) as HTMLButtonElement).disabled).toBe(false);
    expect(within(toolbar).getByRole('button', { name: '⟲ PS' }).getAttribute('title')).toBe('PS / PC items = instructed value to the cut-off');
    const entries = within(screen.getByRole('complementary', { name: 'Applications' })).getAllByRole('button');
    expect(entries.map((b) => b.textContent)).toEqual(['IPC 2 Draft (IPA)2025-01-31 · 103.50', 'IPC 1 Certified2025-01-31 · 2,207.56']);
    const certificate = screen.getByRole('table', { name: 'Certificate lines' });
    const j = within(certificate).getByText('Amount due').closest('tr')!;
    expect(j.textContent).toBe('JAmount due103.50—');
    expect(screen.getByText('10.25')).toBeDefined();
  });

  it('filters the items by BOQ ID or description and lets the certificate panel give way, as it was left', async () => {
    setup([summary({ id: 1 })], {
      items: [concrete, { ...concrete, itemId: 6, ref: '1.2', description: 'Rebar' }],
    });
    const grid = await screen.findByRole('grid', { name: 'Item valuation' });
    const filter = screen.getByLabelText('Filter items');
    fireEvent.change(filter, { target: { value: 'rebar' } });
    await waitFor(() => expect(within(grid).queryByText('Concrete')).toBeNull());
    expect(within(grid).getByText('Rebar')).toBeDefined();
    fireEvent.change(filter, { target: { value: 'steel' } });
    expect(await screen.findByText('No items match the filter.')).toBeDefined();
    fireEvent.keyDown(filter, { key: 'Escape' });
    await within(grid).findByText('Concrete');

    const toggle = screen.getByRole('button', { name: 'Certificate panel' });
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(toggle);
    expect(screen.queryByRole('table', { name: 'Certificate lines' })).toBeNull();
    cleanup();
    setup([summary({ id: 1 })]);
    await screen.findByRole('grid', { name: 'Item valuation' });
    expect(screen.getByRole('button', { name: 'Certificate panel' }).getAttribute('aria-pressed')).toBe('false');
    expect(screen.queryByRole('table', { name: 'Certificate lines' })).toBeNull();
  });

  it('sends a changed reference alone, every other value null', async () => {
    const { core } = setup([summary({ id: 1 })]);
    const field = await screen.findByLabelText('IPC reference');
    await userEvent.type(field, 'IPC-1');
    fireEvent.blur(field);
    await waitFor(() => expect(core.calls.some((c) => c.cmd === 'set_period_values')).toBe(true));
    expect(core.calls.find((c) => c.cmd === 'set_period_values')!.args).toEqual({
      periodId: 1,
      version: 3,
      values: { cutoff: null, mos: null, mosAppr: null, ded: null, ipcRef: 'IPC-1', notes: null },
    });
  });

  it('shows an imported certificate without grid, value fields, submit or updates, deletable as the last one', async () => {
    setup([summary({ id: 1, status: 'paid', histOnly: true })], { items: [] });
    expect(await screen.findByText('Imported past certificate: only the certified totals are recorded (no item quantities).')).toBeDefined();
    const toolbar = screen.getByRole('toolbar', { name: 'Application' });
    expect(within(toolbar).queryByRole('button', { name: 'Submit IPA' })).toBeNull();
    expect(within(toolbar).queryByRole('button', { name: '⟲ Milestones' })).toBeNull();
    expect(within(toolbar).getByRole('button', { name: 'Delete' })).toBeDefined();
    expect(screen.queryByLabelText('Materials on site (applied)')).toBeNull();
  });

  it('reloads on a quantity conflict and says the latest figures are shown', async () => {
    const { core } = setup([summary({ id: 1 })]);
    core.answer('set_period_quantities', () => {
      throw { kind: 'conflict', message: 'Someone saved a newer copy of this project.' };
    });
    await screen.findByRole('grid', { name: 'Item valuation' });
    const cell = screen.getAllByRole('gridcell').find((c) => c.textContent === '12.75')!;
    fireEvent.mouseDown(cell);
    const grid = screen.getByRole('grid', { name: 'Item valuation' });
    fireEvent.keyDown(grid, { key: 'F2' });
    const editor = await screen.findByLabelText('Applied to date');
    fireEvent.change(editor, { target: { value: '40' } });
    fireEvent.keyDown(editor, { key: 'Enter' });
    const loads = core.calls.filter((c) => c.cmd === 'list_periods').length;
    // The queue sends the edit once its wait is over; the conflict answer then reloads the list.
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(QUANTITY_CONFLICT));
    expect(core.calls.find((c) => c.cmd === 'set_period_quantities')!.args.edits).toEqual([{ itemId: 5, which: 'sub', qty: '40', thisPeriod: null, pct: null }]);
    expect(core.calls.filter((c) => c.cmd === 'list_periods').length).toBeGreaterThan(loads);
  });
});
