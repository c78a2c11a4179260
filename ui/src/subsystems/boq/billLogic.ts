// Bills and their BOQ ID numbering rules, as the bills screen and the BOQ
// screen's renumber dialog show them.
import type { BillInput, BillRow, IdRuleDto } from '../../api/boq';

export function defaultRule(prefix: string): IdRuleDto {
  return { prefix, separator: '.', digits: 3, start: 1, step: 1 };
}

/** The working copy of a new bill: numbered after the bills there are, with a rule of that prefix. */
export function newBillInput(billCount: number): BillInput {
  const no = String(billCount + 1);
  return { no, name: '', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: defaultRule(no) };
}

export function billInputOf(bill: BillRow): BillInput {
  return {
    no: bill.no,
    name: bill.name,
    kind: bill.kind,
    pay: bill.pay,
    methodOfMeasurement: bill.methodOfMeasurement,
    notes: bill.notes,
    rule: bill.rule ? { ...bill.rule } : null,
  };
}

const lead = (rule: IdRuleDto) => (rule.prefix ? `${rule.prefix}${rule.separator}` : '');

/** The rule as a pattern: A.### for prefix A, separator "." and 3 digits; "—" without a rule. */
export function rulePattern(rule: IdRuleDto | null): string {
  if (!rule) return '—';
  return `${lead(rule)}${'#'.repeat(Math.max(0, rule.digits))}`;
}

/** The first BOQ ID of a rule. */
export function firstId(rule: IdRuleDto): string {
  return `${lead(rule)}${String(rule.start).padStart(Math.max(0, rule.digits), '0')}`;
}

/** "Example: A.001, sub-item A.001.01". */
export function ruleExample(rule: IdRuleDto): string {
  const id = firstId(rule);
  return `Example: ${id}, sub-item ${id}${rule.separator}01`;
}

/** The rule line of the renumber dialog. */
export function renumberRuleText(rule: IdRuleDto | null): string {
  const text = rule
    ? `Rule: ${firstId(rule)}, step ${rule.step}; sub-items add ${rule.separator}01`
    : 'Rule: default (001, 002 … ; sub-items 001.01). Set a rule per bill in Bills / CBS';
  return `${text}. Undo restores the previous IDs.`;
}
