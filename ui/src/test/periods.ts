// A period summary for the screens' unit tests, changed where a test says.
import type { PeriodSummary } from '../api/periods';

export const summary = (over: Partial<PeriodSummary> = {}): PeriodSummary => ({
  id: 1,
  no: 1,
  cutoff: '2025-01-31',
  status: 'draft',
  histOnly: false,
  ipcRef: '',
  ipaDue: '2025-02-07',
  submittedAt: null,
  ipcDue: null,
  certifiedAt: null,
  payDue: null,
  paidAt: null,
  applied: '0.00',
  certified: null,
  grossApplied: '0.00',
  grossCertified: null,
  paid: '0.00',
  outstanding: '0.00',
  overdue: [],
  daysToPay: null,
  ...over,
});
