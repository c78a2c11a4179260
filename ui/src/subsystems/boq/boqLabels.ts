// The labels of bill kinds and valuation bases, shared by the BOQ and bills screens.

export const BASIS_LABELS: [string, string][] = [
  ['remeasure', 'Remeasurement'],
  ['lumpsum', 'Lump sum (% complete)'],
  ['milestone', 'Milestone'],
  ['stage', 'Stage payment'],
  ['activity', 'Activity schedule'],
  ['time', 'Time-related'],
  ['ps', 'Provisional / prime cost sum'],
  ['cost', 'Cost plus'],
  ['sor', 'Schedule of rates'],
  ['pmc', 'Time charge (attendance)'],
  ['eng', 'Engineering services'],
];

export const BILL_KINDS: [string, string][] = [
  ['measured', 'Measured works'],
  ['prelims', 'Preliminaries'],
  ['ps', 'Provisional / prime cost sums'],
  ['dayworks', 'Dayworks'],
  ['milestone', 'Milestones'],
  ['eng', 'Engineering services'],
  ['vo', 'Variations'],
];

const basisMap = new Map(BASIS_LABELS);
const kindMap = new Map(BILL_KINDS);

/** The label of a valuation basis key; an unknown key as it is. */
export function basisLabel(key: string): string {
  return basisMap.get(key) ?? key;
}

/** The label of a bill kind key; an unknown key as it is. */
export function kindLabel(key: string): string {
  return kindMap.get(key) ?? key;
}
