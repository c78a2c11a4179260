// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fitColumns } from './fitColumns';

// Every character 7 wide, digits drawn as zeros; 10 of padding.
const measure = (text: string) => (/[1-9]/.test(text) ? NaN : text.length * 7);
const rows = ['1', '280,892,629.45', '970.93', '12', '3,000'];
const columns = [
  { id: 'qty', width: 60, fit: true },
  { id: 'plain', width: 60 },
  { id: 'wide', width: 200, fit: true },
];

describe('fitColumns', () => {
  it.each([
    ['a fit column takes its widest text and the padding', 'qty', Math.ceil(14 * 7 + 10)],
    ['a column without fit keeps its width', 'plain', 60],
    ['a fit column wider than its texts keeps its width', 'wide', 200],
  ])('%s', (_, id, width) => {
    const fitted = fitColumns(columns, rows, (row) => row, measure, 10);
    expect(fitted.find((c) => c.id === id)?.width).toBe(width);
  });

  it('widens nothing when texts cannot be measured or are not given', () => {
    expect(fitColumns(columns, rows, (row) => row, () => null, 10)).toBe(columns);
    expect(fitColumns(columns, rows, undefined, measure, 10)).toBe(columns);
  });

  it('finds the longest text wherever it stands in a long list', () => {
    const many = Array.from({ length: 1000 }, (_, i) => (i === 637 ? '99,999,999,999.99' : String(i)));
    const [fitted] = fitColumns([columns[0]], many, (row) => row, measure, 10);
    expect(fitted.width).toBe(Math.ceil(17 * 7 + 10));
  });
});
