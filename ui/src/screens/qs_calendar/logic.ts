// The QS calendar's arithmetic on calendar texts: months "YYYY-MM", days
// "YYYY-MM-DD", the Monday-first month grid, the working-day mask, the
// reminder line, the agenda states and the task editor's form.
import type { AgendaEntry, QsTask } from '../../api/audit';

/** The mask drawn before any calendar has arrived: Monday to Thursday and Sunday working. */
export const DEFAULT_WORK_DAYS = '1111001';

export const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

const MONTH = /^(\d{4})-(\d{2})$/;

function parts(month: string): { year: number; month: number } | null {
  const m = MONTH.exec(month);
  if (!m) return null;
  const n = Number(m[2]);
  return n >= 1 && n <= 12 ? { year: Number(m[1]), month: n } : null;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The month `delta` months after `month` (December 2026 + 1 is January 2027); the month itself when it does not read. */
export function shiftMonth(month: string, delta: number): string {
  const p = parts(month);
  if (!p) return month;
  const index = p.year * 12 + (p.month - 1) + delta;
  return `${pad(Math.floor(index / 12), 4)}-${pad((index % 12) + 1)}`;
}

function daysIn(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** 0 for Monday … 6 for Sunday. */
function weekdayOf(year: number, month: number, day: number): number {
  return (new Date(Date.UTC(year, month - 1, day)).getUTCDay() + 6) % 7;
}

export interface DayCell {
  day: number;
  date: string;
  /** 0 for Monday … 6 for Sunday. */
  weekday: number;
}

/** The cells of the month grid: blanks (null) before the first day so that it falls under its weekday, then one cell per day. */
export function monthCells(month: string): (DayCell | null)[] {
  const p = parts(month);
  if (!p) return [];
  const first = weekdayOf(p.year, p.month, 1);
  const cells: (DayCell | null)[] = Array.from({ length: first }, () => null);
  for (let day = 1; day <= daysIn(p.year, p.month); day++) {
    cells.push({ day, date: `${month}-${pad(day)}`, weekday: (first + day - 1) % 7 });
  }
  return cells;
}

/** Whether the weekday works under the mask: "1" works, any other character does not, a weekday past a short mask works. */
export function isWorkingDay(mask: string, weekday: number): boolean {
  return weekday >= mask.length || mask[weekday] === '1';
}

/** The reminder strip's text after "Reminders:", or "" when there are none. */
export function remindersLine(reminders: AgendaEntry[]): string {
  return reminders.map((r) => `${r.title} (${r.date})`).join(' · ');
}

export type AgendaState = 'done' | 'overdue' | 'due soon' | '';

export function agendaState(entry: AgendaEntry): AgendaState {
  if (entry.done) return 'done';
  if (entry.overdue) return 'overdue';
  if (entry.reminder) return 'due soon';
  return '';
}

export const REPEAT_OPTIONS = [
  { value: 'none', label: 'Does not repeat' },
  { value: 'weekly', label: 'Weekly' },
  { value: 'monthly', label: 'Monthly' },
  { value: 'quarterly', label: 'Quarterly' },
];

/** The editor's fields as typed. */
export interface TaskForm {
  id: number | null;
  title: string;
  type: string;
  repeat: string;
  date: string;
  until: string;
  nonWorking: boolean;
  reminderDays: string;
  /** A user id as text, "" for nobody. */
  assignee: string;
  notes: string;
}

/** A new task: untitled, type "task", not repeating, dated `today`, reminded 3 days ahead, nobody assigned. */
export function newTaskForm(today: string): TaskForm {
  return { id: null, title: '', type: 'task', repeat: 'none', date: today, until: '', nonWorking: false, reminderDays: '3', assignee: '', notes: '' };
}

export function formOfTask(task: QsTask): TaskForm {
  return {
    id: task.id ?? null,
    title: task.title,
    type: task.type,
    repeat: task.repeat,
    date: task.date,
    until: task.until ?? '',
    nonWorking: task.nonWorking,
    reminderDays: String(task.reminderDays),
    assignee: task.assigneeId == null ? '' : String(task.assigneeId),
    notes: task.notes,
  };
}

const WHOLE = /^\s*[-+]?\d+\s*$/;
const I32_MAX = 2 ** 31 - 1;

/** "Remind (days before)" as sent: a whole number (kept within 32 bits), anything else 0. */
export function reminderDaysOf(text: string): number {
  if (!WHOLE.test(text)) return 0;
  return Math.max(-I32_MAX - 1, Math.min(I32_MAX, Number(text)));
}

/** The task the editor sends: a cleared "Repeat until" is null, "—" no assignee. */
export function taskOfForm(form: TaskForm): QsTask {
  return {
    id: form.id,
    title: form.title,
    type: form.type,
    repeat: form.repeat,
    date: form.date,
    until: form.until.trim() === '' ? null : form.until,
    nonWorking: form.nonWorking,
    reminderDays: reminderDaysOf(form.reminderDays),
    assigneeId: form.assignee === '' ? null : Number(form.assignee),
    notes: form.notes,
  };
}

export const FOOTER_NOTE =
  'Tasks repeat weekly, monthly or quarterly; an occurrence on a non-working day moves to the working day before unless allowed. ' +
  'Application, certificate and payment due dates and notice time-bars are shown with them.';
