/** A day of this machine's calendar as "YYYY-MM-DD" (today when none is given). */
export function localDateText(d: Date = new Date()): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** This machine's month as "YYYY-MM". */
export function localMonthText(d: Date = new Date()): string {
  return localDateText(d).slice(0, 7);
}
