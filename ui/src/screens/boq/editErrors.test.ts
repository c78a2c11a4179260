// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CellEdit, ItemRow } from '../../api/boq';
import { failedEditMessage } from './editErrors';

const items = new Map([
  [1, { id: 1, ref: '1.001' }],
  [2, { id: 2, ref: '  ' }],
  [3, { id: 3, ref: '1.003' }],
]) as unknown as Map<number, ItemRow>;
const rows = new Map([[2, 4]]);
const e = (itemId: number, field: string, value: string): CellEdit => ({ itemId, field, value });

describe('the message of a refused cell edit', () => {
  it.each([
    ['one item', 'Quantity must be a number.', [e(1, 'qty', 'abc')], 'BOQ ID 1.001: Quantity must be a number.'],
    ['one item, no BOQ ID', 'Quantity must be a number.', [e(2, 'qty', 'abc')], 'Row 4: Quantity must be a number.'],
    ['the number that does not read', 'Rate must be a number.', [e(1, 'rate', '1,250.5'), e(3, 'rate', 'x')], 'BOQ ID 1.003: Rate must be a number.'],
    ['the column the message names', 'BOQ ID is too long (60 characters at most).', [e(1, 'qty', '2'), e(3, 'ref', 'x'.repeat(61))], 'BOQ ID 1.003: BOQ ID is too long (60 characters at most).'],
    ['one item, another message', 'Unknown valuation basis.', [e(3, 'basis', 'zz'), e(3, 'unit', 'm')], 'BOQ ID 1.003: Unknown valuation basis.'],
    ['several items, nothing to tell them apart', 'Value must be a number.', [e(1, 'udf:4', 'a'), e(3, 'udf:4', 'b')], 'Value must be a number.'],
  ])('%s', (_, message, edits, expected) => {
    expect(failedEditMessage(message, edits, (id) => items.get(id), (id) => rows.get(id))).toBe(expected);
  });
});
