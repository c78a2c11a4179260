// The attendance grid around the core's month: the days of a month, the rows
// (a position heading its staff), and the working days "Fill working days"
// marks present.
import type { AttendanceEdit, AttendanceMonth, Position, StaffMember } from '../../api/site';

export interface MonthDay {
  /** "YYYY-MM-DD". */
  date: string;
  day: number;
  /** 0 Sunday … 6 Saturday. */
  weekday: number;
}

const MONTH = /^(\d{4})-(\d{2})$/;

/** Every day of a "YYYY-MM" month in order; none for any other text. */
export function monthDays(month: string): MonthDay[] {
  const m = MONTH.exec(month);
  if (!m) return [];
  const year = Number(m[1]);
  const index = Number(m[2]) - 1;
  if (index < 0 || index > 11) return [];
  const count = new Date(Date.UTC(year, index + 1, 0)).getUTCDate();
  const days: MonthDay[] = [];
  for (let day = 1; day <= count; day++) {
    days.push({ date: `${month}-${String(day).padStart(2, '0')}`, day, weekday: new Date(Date.UTC(year, index, day)).getUTCDay() });
  }
  return days;
}

/** Sunday to Thursday. */
export const isWorkingDay = (d: MonthDay) => d.weekday <= 4;

/** The edits of "Fill working days": units "1" on every empty working day of every listed member. */
export function fillWorkingDays(month: string, view: AttendanceMonth): AttendanceEdit[] {
  const days = monthDays(month).filter(isWorkingDay);
  const edits: AttendanceEdit[] = [];
  for (const member of view.staff) {
    if (member.id == null) continue;
    const filled = view.units[String(member.id)] ?? {};
    for (const d of days) if (filled[d.date] === undefined) edits.push({ staffId: member.id, date: d.date, units: '1' });
  }
  return edits;
}

export type GridRow = { kind: 'position'; key: string; position: Position } | { kind: 'member'; key: string; member: StaffMember };

/** Each position (in the core's order) followed by its staff (in theirs). */
export function gridRows(view: AttendanceMonth): GridRow[] {
  const rows: GridRow[] = [];
  for (const position of view.positions) {
    rows.push({ kind: 'position', key: `p${position.id}`, position });
    for (const member of view.staff) {
      if (member.positionId === position.id) rows.push({ kind: 'member', key: `s${member.id}`, member });
    }
  }
  return rows;
}

/** The one edit a cell sends, or none when its text did not change. */
export function cellEdit(staffId: number, date: string, before: string | undefined, typed: string): AttendanceEdit | null {
  if (typed === (before ?? '')) return null;
  return { staffId, date, units: typed };
}

/** The month before or after a "YYYY-MM" month. */
export function shiftMonth(month: string, by: number): string {
  const m = MONTH.exec(month);
  if (!m) return month;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1 + by, 1));
  return `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}`;
}

export const UNITS: [Position['unit'], string][] = [
  ['day', 'day'],
  ['week', 'week'],
  ['month', 'month'],
];
