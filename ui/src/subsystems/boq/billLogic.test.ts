// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newBillInput, renumberRuleText, ruleExample, rulePattern } from './billLogic';

const rule = (prefix: string, separator = '.', digits = 3, start = 1, step = 1) => ({ prefix, separator, digits, start, step });

describe('bills and their numbering rules', () => {
  it('proposes the next number as the bill number and the rule prefix', () => {
    expect(newBillInput(3)).toEqual({ no: '4', name: '', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: rule('4') });
  });

  it.each([
    [rule('A'), 'A.###', 'Example: A.001, sub-item A.001.01'],
    [rule('', '.', 2, 7), '##', 'Example: 07, sub-item 07.01'],
    [rule('B', '', 3, 1), 'B###', 'Example: B001, sub-item B00101'],
    [rule('C', '-', 2, 123), 'C-##', 'Example: C-123, sub-item C-123-01'],
  ])('shows %j as %s with %s', (r, pattern, example) => {
    expect(rulePattern(r)).toBe(pattern);
    expect(ruleExample(r)).toBe(example);
  });

  it('shows a bill without a rule as a dash, and the renumber dialog names the rule it uses', () => {
    expect(rulePattern(null)).toBe('—');
    expect(renumberRuleText(rule('A', '.', 3, 10, 10))).toBe('Rule: A.010, step 10; sub-items add .01. Undo restores the previous IDs.');
    expect(renumberRuleText(null)).toBe('Rule: default (001, 002 … ; sub-items 001.01). Set a rule per bill in Bills / CBS. Undo restores the previous IDs.');
  });
});
