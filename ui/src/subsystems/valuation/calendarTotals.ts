// The total row of the IPA / IPC calendar, exact to the cent.
import type { PeriodSummary } from '../../api/periods';
import { addMoney } from '../../components/decimalText';

/** The total row's four sums, exact to the cent. */
export function calendarTotals(periods: PeriodSummary[]) {
  return {
    applied: addMoney(periods.map((p) => p.applied)),
    certified: addMoney(periods.map((p) => p.certified ?? '0')),
    paid: addMoney(periods.map((p) => p.paid)),
    outstanding: addMoney(periods.map((p) => p.outstanding)),
  };
}
