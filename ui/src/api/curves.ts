// The time distribution, cash flow, earned value and schedule health check of
// a project, as the core sends them. Money and percentages are decimal texts.
import type { ScheduleRow } from './schedules';

/** A bill (billId) or a BOQ item (itemId) whose curve a change writes. */
export interface DistTarget {
  billId: number | null;
  itemId: number | null;
}

export interface DistRow {
  billId: number | null;
  itemId: number | null;
  label: string;
  amount: string;
  /** Aligned with the view's months; "" where there is no percentage. */
  pct: string[];
  total: string;
  source: string | null;
  ok: boolean;
}

export interface DistView {
  months: string[];
  rows: DistRow[];
  planned: string[];
  plannedCum: string[];
  total: string;
}

export interface CashFlowRow {
  month: string;
  gross: string;
  retention: string;
  recovery: string;
  net: string;
  vat: string;
  advance: string;
  receipts: string;
  cumGross: string;
  cumReceipts: string;
  /** Null for months after the current month. */
  certifiedCum: string | null;
  paidCum: string | null;
}

export interface CashFlowView {
  rows: CashFlowRow[];
  contract: string;
  lagMonths: number;
  retentionPct: string;
  advancePct: string;
  vatPct: string;
  totalGross: string;
  totalReceipts: string;
}

export interface EvRowView {
  month: string;
  pv: string;
  ev: string;
  ac: string;
  paid: string;
  spi: string;
  cpi: string;
  stored: boolean;
}

export interface EvView {
  rows: EvRowView[];
  bac: string;
  eac: string;
  tcpi: string;
  vac: string;
  atMonth: string | null;
  spi: string;
  cpi: string;
}

export interface CheckRow {
  key: string;
  name: string;
  count: number;
  base: number;
  value: string;
  threshold: string;
  pass: boolean;
}

export interface HealthView {
  schedule: ScheduleRow | null;
  checks: CheckRow[];
  passed: number;
  itemsNotLinked: number;
  itemsTotal: number;
  billsWithoutCurves: string[];
  costLoaded: string;
  boqTotal: string;
  costDifference: string;
}
