// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AgendaEntry } from '../../api/audit';
import { agendaState, isWorkingDay, monthCells, newTaskForm, reminderDaysOf, remindersLine, shiftMonth, taskOfForm } from './logic';

const entry = (over: Partial<AgendaEntry>): AgendaEntry => ({
  date: '2026-02-26', title: 'Valuation meeting', kind: 'task', taskId: 1, done: false, reminder: false, overdue: false, assignee: null, ...over,
});

describe('calendar months', () => {
  it.each([
    ['2026-12', 1, '2027-01'],
    ['2027-01', -1, '2026-12'],
    ['2026-02', 0, '2026-02'],
    ['2026-03', -15, '2024-12'],
    ['2026-13', 1, '2026-13'],
  ])('%s moved by %i is %s', (month, delta, expected) => {
    expect(shiftMonth(month, delta)).toBe(expected);
  });

  it.each([
    // 1 February 2026 is a Sunday: six blanks, then 28 days.
    ['2026-02', 6, 28, '2026-02-28'],
    ['2028-02', 1, 29, '2028-02-29'],
    ['2026-06', 0, 30, '2026-06-30'],
  ])('%s starts after %i blanks and has %i days', (month, blanks, days, last) => {
    const cells = monthCells(month);
    expect(cells.findIndex((c) => c !== null)).toBe(blanks);
    expect(cells.length - blanks).toBe(days);
    expect(cells[cells.length - 1]).toMatchObject({ day: days, date: last, weekday: (blanks + days - 1) % 7 });
  });

  it('shades by the mask, a weekday past a short mask working', () => {
    expect([0, 1, 2, 3, 4, 5, 6].map((d) => isWorkingDay('1111001', d))).toEqual([true, true, true, true, false, false, true]);
    expect(isWorkingDay('11111', 6)).toBe(true);
    expect(isWorkingDay('1111x11', 4)).toBe(false);
  });
});

describe('reminders and agenda', () => {
  it('joins reminders as title (date) with a middle dot', () => {
    expect(remindersLine([entry({}), entry({ title: 'IPA 2 due', date: '2026-03-01' })])).toBe('Valuation meeting (2026-02-26) · IPA 2 due (2026-03-01)');
    expect(remindersLine([])).toBe('');
  });

  it('states done before overdue before due soon', () => {
    expect(agendaState(entry({ done: true, overdue: true }))).toBe('done');
    expect(agendaState(entry({ overdue: true, reminder: true }))).toBe('overdue');
    expect(agendaState(entry({ reminder: true }))).toBe('due soon');
    expect(agendaState(entry({}))).toBe('');
  });
});

describe('the task editor', () => {
  it.each([
    ['7', 7],
    [' 12 ', 12],
    ['-2', -2],
    ['abc', 0],
    ['', 0],
    ['2.5', 0],
    ['99999999999', 2147483647],
  ])('"Remind (days before)" %j sends %i', (text, days) => {
    expect(reminderDaysOf(text)).toBe(days);
  });

  it('sends a new task with no end and nobody assigned; a cleared end is null', () => {
    const form = { ...newTaskForm('2026-02-10'), title: 'Review', until: '  ' };
    expect(taskOfForm(form)).toEqual({
      id: null, title: 'Review', type: 'task', repeat: 'none', date: '2026-02-10', until: null, nonWorking: false, reminderDays: 3, assigneeId: null, notes: '',
    });
    expect(taskOfForm({ ...form, id: 4, until: '2026-12-31', assignee: '9' })).toMatchObject({ id: 4, until: '2026-12-31', assigneeId: 9 });
  });
});
