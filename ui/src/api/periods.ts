// The payment applications as the core sends them: every amount, quantity and
// percentage is decimal text, every date "YYYY-MM-DD". In a QtyEdit exactly
// one of qty, thisPeriod, pct and value (the amount of a provisional or prime
// cost sum) is set; in PeriodValues only the fields being changed are set.

export type {
  BasisRow,
  DraftUpdate,
  Hist,
  Lines,
  Payment,
  PeriodBill,
  PeriodDetail,
  PeriodItem,
  PeriodSummary,
  PeriodsView,
  PeriodValues,
  QtyEdit,
} from './generated/types';
