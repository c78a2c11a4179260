// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PackageRow, SupplierView } from '../../api/quotes';
import { adoptedText, cellKey, lowestText, pluggedText, priceEdits, supplierHeading } from './logic';

const supplier = (id: number, plugged: string, plugs: number): SupplierView => ({
  input: { id, name: 'Acme', subcontractorId: null, discountPct: '0', notes: '' },
  quoted: '0.00',
  plugged,
  normalised: '0.00',
  plugs,
  lowest: false,
});

describe('quotation texts', () => {
  it('marks the recommended supplier and counts plugs', () => {
    expect(supplierHeading(supplier(3, '0.00', 0), 3)).toBe('Acme ★');
    expect(supplierHeading(supplier(3, '0.00', 0), 4)).toBe('Acme');
    expect(supplierHeading(supplier(3, '0.00', 0), null)).toBe('Acme');
    expect(pluggedText(supplier(1, '8.67', 1))).toBe('8.67 (1)');
    expect(pluggedText(supplier(1, '488549.40', 3))).toBe('488,549.40 (3)');
    expect(pluggedText(supplier(1, '0.00', 0))).toBe('0.00');
  });

  it('shows the lowest supplier of a list row in the money format', () => {
    const row: PackageRow = { id: 1, name: 'T', status: 'open', suppliers: 2, lines: 1, lowest: 'B', lowestTotal: '12345.678', recommended: null };
    expect(lowestText(row)).toBe('B 12,345.67');
    expect(lowestText({ ...row, lowest: null, lowestTotal: null })).toBe('');
  });

  it('sends pending cells trimmed, blanks as null', () => {
    const pending = new Map([
      [cellKey(4, 7), ' 12.5 '],
      [cellKey(4, 8), '   '],
    ]);
    expect(priceEdits(pending)).toEqual([
      { lineId: 4, supplierId: 7, rate: '12.5' },
      { lineId: 4, supplierId: 8, rate: null },
    ]);
    expect(adoptedText(2)).toBe('2 BOQ rate(s) updated.');
  });
});
