// The pure parts of the schedule import window: the mapping being edited and
// how keys and options are shown.
import type { BillMap, MapOption, MappingView } from '../../api/schedules';

export interface EditedMapping {
  mapBy: string;
  codeType: string;
  keys: Map<number, string[]>;
}

/** The mapping being edited as the view starts it. */
export function editedFrom(view: MappingView): EditedMapping {
  return {
    mapBy: view.mapBy,
    codeType: view.codeType || view.codeTypes[0]?.name || '',
    keys: new Map(view.map.map((m) => [m.billId, [...m.keys]])),
  };
}

/** The options of the current mode: the WBS branches or the values of the chosen code type. */
export function modeOptions(view: MappingView, edited: EditedMapping): MapOption[] {
  if (edited.mapBy === 'code') return view.codeTypes.find((t) => t.name === edited.codeType)?.values ?? [];
  return view.wbs;
}

/** A bill's keys by their option labels (a key without one by itself), joined with "; ". */
export function keysText(keys: string[] | undefined, options: MapOption[]): string {
  if (!keys || keys.length === 0) return '';
  const labels = new Map(options.map((o) => [o.key, o.label]));
  return keys.map((k) => labels.get(k) ?? k).join('; ');
}

/** The options whose label, lower-cased, holds the filter, lower-cased. */
export function filterOptions(options: MapOption[], filter: string): MapOption[] {
  const f = filter.toLowerCase();
  return f ? options.filter((o) => o.label.toLowerCase().includes(f)) : options;
}

/** One entry per bill of the edited map, for saving. */
export function mapToSave(edited: EditedMapping): BillMap[] {
  return [...edited.keys.entries()].map(([billId, keys]) => ({ billId, keys }));
}

/** The delete question for a schedule. */
export function deleteQuestion(sourceFile: string, version: number): string {
  return `Delete ${sourceFile} (version ${version})? Bill curves already created are kept.`;
}

/** What "Create bill curves" says when it worked. */
export function curvesMessage(bills: number): string {
  return `Curves created for ${bills} bill(s) from the schedule's cost loading.`;
}
