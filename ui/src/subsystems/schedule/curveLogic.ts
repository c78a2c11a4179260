// The pure parts of the cash-flow, curves and health-check windows.
import type { CashFlowView, CheckRow, HealthView } from '../../api/curves';
import type { ScheduleRow } from '../../api/schedules';
import { compareDecimal } from '../../components/decimalText';

export function cashFlowHeader(view: CashFlowView, money: (text: string) => string): string {
  return (
    `Contract ${money(view.contract)} · retention ${view.retentionPct} % · advance ${view.advancePct} % · VAT ${view.vatPct} %` +
    ` · payment lag ${view.lagMonths} month(s)`
  );
}

/** An SPI below 0.9 is red, a CPI below 0.95; "0" (no denominator) never is. */
export function spiIsLow(spi: string): boolean {
  return spi !== '0' && spi !== '' && compareDecimal(spi, '0.9') < 0;
}
export function cpiIsLow(cpi: string): boolean {
  return cpi !== '0' && cpi !== '' && compareDecimal(cpi, '0.95') < 0;
}

/** An index tile shows its text, or "–" when there is none. */
export function indexText(text: string): string {
  return text === '' ? '–' : text;
}

/** The schedule picker's label: "v2 — tower.xer (baseline) · data date 2025-06-30". */
export function scheduleChoice(s: ScheduleRow): string {
  return `v${s.version} — ${s.sourceFile} ${s.isBaseline ? '(baseline)' : ''} ${s.dataDate ? `· data date ${s.dataDate}` : ''}`.trim();
}

/** The cells of a check row as the table shows them. */
export function checkCells(c: CheckRow): { found: string; of: string; value: string; result: 'info' | 'pass' | 'fail' } {
  const noCount = c.key === 'cpli' || c.key === 'critical_path';
  const plain = noCount || c.key === 'bei';
  return {
    found: noCount ? '' : String(c.count),
    of: c.base === 0 ? '' : String(c.base),
    value: plain ? c.value : `${c.value} %`,
    result: c.threshold === 'info' ? 'info' : c.pass ? 'pass' : 'fail',
  };
}

/** A positive difference between the cost loaded and the BOQ total is marked. */
export function differenceIsMarked(view: Pick<HealthView, 'costDifference'>): boolean {
  return !view.costDifference.startsWith('-') && view.costDifference !== '0.00';
}
