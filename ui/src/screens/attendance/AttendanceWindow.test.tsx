import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { AttendanceMonth } from '../../api/site';
import { FakeCore } from '../../test/fakeCore';
import { AttendanceWindow } from './AttendanceWindow';

const access: Record<string, 'read' | 'write'> = {};
vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: (key: string) => access[key] === 'write',
    session: { isAdmin: false },
  }),
}));

function setup(level: 'read' | 'write') {
  access.attendance = level;
  const core = new FakeCore().install();
  let version = 3;
  const units: AttendanceMonth['units'] = { 11: { '2024-02-05': '0', '2024-02-06': '2' } };
  core.answer('project_version_of', () => version);
  core.answer('load_boq_for_attendance', () => ({ items: [] }));
  core.answer('attendance_month', () => ({
    positions: [{ id: 9, title: 'Mason', unit: 'day', rate: '250.5', itemId: null }],
    staff: [{ id: 11, name: 'Omar', idNo: 'A1', positionId: 9, start: null, end: null }],
    units,
    values: { 9: '501.00' },
  }));
  core.answer('set_attendance', () => {
    version++;
    return null;
  });
  render(<AttendanceWindow />);
  return core;
}

async function showFebruary() {
  fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2024-02' } });
  await screen.findByText('501.00');
}

const memberCell = (day: number) => within(screen.getAllByRole('row')[2]).getAllByRole('gridcell')[2 + day];

describe('the attendance window', () => {
  it('shows the value of a position before the days of the month, each headed by its day and weekday', async () => {
    setup('read');
    await showFebruary();
    const headers = screen.getAllByRole('columnheader').map((h) => h.textContent);
    expect(headers.slice(0, 5)).toEqual(['Name', 'ID / iqama no.', 'Value', '1 Th', '2 Fr']);
    expect(headers).toHaveLength(3 + 29);
    expect(headers[3 + 28]).toBe('29 Th');
    expect(within(screen.getAllByRole('row')[1]).getAllByRole('gridcell')[2].textContent).toBe('501.00');
  });

  it('sends one edit per changed cell and every empty working day in one change', async () => {
    const core = setup('write');
    await showFebruary();
    const user = userEvent.setup();
    const grid = screen.getByRole('grid', { name: 'Attendance' });

    fireEvent.mouseDown(memberCell(1));
    await user.keyboard('3{Enter}');
    await waitFor(() => expect(core.called('set_attendance')).toHaveLength(1));
    expect(core.called('set_attendance')[0].args).toEqual({ projectId: 7, version: 3, edits: [{ staffId: 11, date: '2024-02-01', units: '3' }] });

    // Unchanged text sends nothing; an emptied cell sends "".
    fireEvent.mouseDown(memberCell(6));
    grid.focus();
    await user.keyboard('{F2}{Enter}');
    fireEvent.mouseDown(memberCell(6));
    await user.keyboard('{F2}{Backspace}{Enter}');
    await waitFor(() => expect(core.called('set_attendance')).toHaveLength(2));
    expect(core.called('set_attendance')[1].args.edits).toEqual([{ staffId: 11, date: '2024-02-06', units: '' }]);

    await user.click(screen.getByRole('button', { name: 'Fill working days' }));
    await waitFor(() => expect(core.called('set_attendance')).toHaveLength(3));
    const filled = core.called('set_attendance')[2].args.edits as { date: string }[];
    expect(filled).toHaveLength(19);
    expect(filled.map((e) => e.date)).not.toContain('2024-02-05');
  });

  it('offers no editing to a reader', async () => {
    const core = setup('read');
    await showFebruary();
    expect(screen.queryByRole('button', { name: 'Fill working days' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'New position' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Mason' })).toBeNull();
    fireEvent.mouseDown(memberCell(1));
    await userEvent.setup().keyboard('3{Enter}');
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(core.called('set_attendance')).toHaveLength(0);
  });
});
