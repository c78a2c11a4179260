// The texts of the rate analysis window: the line form and what it sends. Every figure is the core's.
import type { AnalysisLine, Productivity } from '../../api/pricing';
import { formatRate } from '../../components/decimalText';

export const FOOTNOTE =
  'Cost per unit = quantity per unit × rate × (1 + waste %); with a productivity, quantity per unit = crew ÷ output. Unit rate = direct cost + markup. Adopting sets the BOQ rate (undo with Ctrl+Z in the BOQ).';
export const EMPTY_LIST = 'No rate analyses yet. Choose a BOQ item and start one.';
export const NO_SELECTION = 'Select an analysis.';
export const PRODUCTIVITY_HINT = 'Per unit = crew ÷ productivity';

/** The picker's text of an item (the shared BOQ item picker's). */
export { pickerLabel as itemLabel } from '../../components/boqItemPicker';

export const KINDS: { value: string; label: string }[] = [
  { value: 'labour', label: 'Labour' },
  { value: 'plant', label: 'Plant' },
  { value: 'material', label: 'Material' },
  { value: 'subcontract', label: 'Subcontract' },
];

export function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The line form: every field as typed; an empty productivity or waste means none. */
export interface LineForm {
  id: number | null;
  kind: string;
  description: string;
  unit: string;
  qty: string;
  rate: string;
  productivity: string;
  wastePct: string;
}

export const NEW_LINE: LineForm = { id: null, kind: 'labour', description: '', unit: '', qty: '1', rate: '0', productivity: '', wastePct: '' };

export function lineForm(line: AnalysisLine): LineForm {
  return {
    id: line.id ?? null,
    kind: line.kind,
    description: line.description,
    unit: line.unit,
    qty: line.qty,
    rate: line.rate,
    productivity: line.productivity ?? '',
    wastePct: line.wastePct ?? '',
  };
}

/** The quantity field's label: a crew size while a productivity is entered. */
export function quantityLabel(productivity: string): string {
  return productivity.trim() === '' ? 'Qty per unit' : 'Crew / number';
}

/** The line as saved: an emptied productivity or waste goes as null. */
export function lineToSave(form: LineForm): AnalysisLine {
  const orNull = (text: string) => (text.trim() === '' ? null : text);
  return {
    id: form.id,
    kind: form.kind,
    description: form.description,
    unit: form.unit,
    qty: form.qty,
    rate: form.rate,
    productivity: orNull(form.productivity),
    wastePct: orNull(form.wastePct),
  };
}

export const NEW_ENTRY: Productivity = { id: null, activity: '', unit: '', resource: '', output: '0', per: 'day', notes: '' };

/**
 * What adopting an analysed rate does, said before it is done: the item's BOQ
 * rate, with it the contract sum and the applications not yet certified.
 */
export function adoptionEffect(itemRef: string, boqRate: string, rate: string): string {
  return `The BOQ rate of ${itemRef} changes from ${formatRate(boqRate)} to ${formatRate(rate)}. The contract sum changes with it, and so does every payment application not yet certified that holds the item; certified certificates keep their figures.`;
}
