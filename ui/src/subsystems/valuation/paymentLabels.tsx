// The texts of the payment screens that more than one of them shows.
import type { Lines } from '../../api/periods';
import { labelOf } from '../../components/statusLabels';

/** The certificate lines in their order: letter, label, key; D, Hc and J banded, J bold. */
export const LINE_ROWS: { letter: string; label: string; key: keyof Lines }[] = [
  { letter: 'A', label: 'Work done to date', key: 'a' },
  { letter: 'B', label: 'Variations to date', key: 'b' },
  { letter: 'C', label: 'Materials on site', key: 'c' },
  { letter: 'D', label: 'Gross value to date', key: 'd' },
  { letter: 'E', label: 'Retention', key: 'e' },
  { letter: 'F', label: 'Advance recovered', key: 'f' },
  { letter: 'K', label: 'Other deductions to date', key: 'k' },
  { letter: 'Hc', label: 'Net to date', key: 'hc' },
  { letter: 'G', label: 'Previous certificates', key: 'g' },
  { letter: 'H', label: 'Net this certificate', key: 'h' },
  { letter: 'I', label: 'VAT', key: 'i' },
  { letter: 'J', label: 'Amount due', key: 'j' },
];
export const BANDED_LINES = new Set<keyof Lines>(['d', 'hc', 'j']);

export const BASIS_LABELS: Record<string, string> = {
  remeasure: 'Remeasurement',
  lumpsum: 'Lump sum (% complete)',
  milestone: 'Milestone',
  stage: 'Stage payment',
  activity: 'Activity schedule',
  time: 'Time-related',
  ps: 'Provisional / prime cost sum',
  cost: 'Cost plus',
  sor: 'Schedule of rates',
  pmc: 'Time charge (attendance)',
  eng: 'Engineering services',
};

/** A basis key's label; a key without one is shown unchanged. */
export const basisName = (key: string) => BASIS_LABELS[key] ?? key;

export const CONTRACT_TYPE_LABELS: [string, string][] = [
  ['remeasured', 'Remeasured'],
  ['lumpsum', 'Lump sum'],
  ['costplus', 'Cost plus'],
  ['targetcost', 'Target cost'],
  ['sor', 'Schedule of rates'],
  ['timecharge', 'Time charge (PMC / supervision / secondment)'],
  ['milestone', 'Milestone payments'],
  ['engineering', 'Engineering services (design fees)'],
];

/** The conflict notice of a window's commands. */
export const WINDOW_CONFLICT = 'Someone saved a newer copy of this project. The latest data is now shown — please apply your change again.';
/** The conflict notice of the quantity queue. */
export const QUANTITY_CONFLICT = 'Someone saved a newer copy. The latest figures are shown — please apply your change again.';

/** The path with ".xlsx" added when the name was left without it. */
export function withXlsx(path: string): string {
  return /\.xlsx$/i.test(path) ? path : `${path}.xlsx`;
}

export const EXCEL_FILTER = { name: 'Excel workbook', extensions: ['xlsx'] };

export function StatusBadge({ status }: { status: string }) {
  return <span className={`pay-badge is-${status}`}>{labelOf('period', status)}</span>;
}
