// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AttendanceMonth } from '../../api/site';
import { cellEdit, fillWorkingDays, monthDays } from './logic';

const month = (units: AttendanceMonth['units'], staffIds = [1]): AttendanceMonth => ({
  positions: [{ id: 9, title: 'Mason', unit: 'day', rate: '250.5', itemId: null }],
  staff: staffIds.map((id) => ({ id, name: `M${id}`, idNo: '', positionId: 9, start: null, end: null })),
  units,
  values: {},
});

describe('the days of a month', () => {
  it.each([
    ['2024-02', 29, 4],
    ['2023-02', 28, 3],
    ['2024-12', 31, 0],
    ['2024-13', 0, null],
    ['', 0, null],
  ])('%s has %i days, the first on weekday %s', (m, count, first) => {
    const days = monthDays(m);
    expect(days.length).toBe(count);
    if (first !== null) expect(days[0]).toEqual({ date: `${m}-01`, day: 1, weekday: first });
  });
});

describe('Fill working days', () => {
  it('marks every empty Sunday to Thursday of every member, leaving filled cells (0 too) and Fridays and Saturdays', () => {
    const edits = fillWorkingDays('2024-02', month({ 1: { '2024-02-04': '0', '2024-02-02': '1' } }, [1, 2]));
    const mine = edits.filter((e) => e.staffId === 1).map((e) => e.date);
    expect(mine).toHaveLength(20);
    expect(mine).not.toContain('2024-02-04');
    expect(mine).not.toContain('2024-02-02');
    expect(mine).not.toContain('2024-02-03');
    expect(mine.slice(0, 3)).toEqual(['2024-02-01', '2024-02-05', '2024-02-06']);
    expect(edits.filter((e) => e.staffId === 2)).toHaveLength(21);
    expect(new Set(edits.map((e) => e.units))).toEqual(new Set(['1']));
  });

  it('sends nothing when every working day is filled', () => {
    const all = Object.fromEntries(monthDays('2024-02').map((d) => [d.date, '1']));
    expect(fillWorkingDays('2024-02', month({ 1: all }))).toEqual([]);
  });
});

describe('a cell edit', () => {
  it.each([
    [undefined, '3', '3'],
    ['3', '3', null],
    ['3', '', ''],
    [undefined, '', null],
    ['0', '0.0', '0.0'],
  ])('from %s typed %s sends %s', (before, typed, sent) => {
    const edit = cellEdit(1, '2024-02-01', before, typed);
    expect(edit === null ? null : edit.units).toBe(sent);
  });
});
