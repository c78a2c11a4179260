// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ItemRow } from '../../api/boq';
import { cellEditFor, isEditable, linkRuns, withLocalEdit } from './columns';

const item = (over: Partial<ItemRow> = {}) =>
  ({ id: 5, qty: '2.5', rate: '0', budget: null, resourceId: 3, isSummary: false, codes: { '4': 17 }, udf: { '9': 'x' }, ...over }) as ItemRow;

describe('BOQ cells', () => {
  it.each([
    ['qty', '2.5', null],
    ['qty', '2.50', { itemId: 5, field: 'qty', value: '2.50' }],
    ['budget', '', null],
    ['resourceId', '3', null],
    ['code:4', '17', null],
    ['code:4', '', { itemId: 5, field: 'code:4', value: '' }],
    ['udf:9', 'y', { itemId: 5, field: 'udf:9', value: 'y' }],
  ])('an edit of %s to %j sends %j', (field, text, expected) => {
    expect(cellEditFor(item(), field, text)).toEqual(expected);
  });

  it('keeps codes and resources until the answer arrives, and shows other texts at once', () => {
    expect(withLocalEdit(item(), 'code:4', '18').codes).toEqual({ '4': 17 });
    expect(withLocalEdit(item(), 'resourceId', '8').resourceId).toBe(3);
    expect(withLocalEdit(item(), 'udf:9', 'z').udf).toEqual({ '9': 'z' });
    expect(withLocalEdit(item(), 'qty', '7').qty).toBe('7');
  });

  it.each([
    ['amount', false, false],
    ['bill', false, false],
    ['qty', true, false],
    ['rate', true, false],
    ['budget', true, false],
    ['description', true, true],
    ['feePct', true, true],
  ])('the %s cell is editable on an item: %s, on a summary item: %s', (column, onItem, onSummary) => {
    expect(isEditable(item(), column)).toBe(onItem);
    expect(isEditable(item({ isSummary: true }), column)).toBe(onSummary);
  });

  it('finds links in remarks, without trailing punctuation, www. opening as https', () => {
    expect(linkRuns('See https://x.org/a_(b)), and www.site.com/drawings. Done')).toEqual([
      { text: 'See ' },
      { text: 'https://x.org/a_(b', href: 'https://x.org/a_(b' },
      { text: ')), and ' },
      { text: 'www.site.com/drawings', href: 'https://www.site.com/drawings' },
      { text: '. Done' },
    ]);
    expect(linkRuns('<HTTP://A.B>"')).toEqual([{ text: '<' }, { text: 'HTTP://A.B', href: 'HTTP://A.B' }, { text: '>"' }]);
  });
});
