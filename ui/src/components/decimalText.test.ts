// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { addMoney, compareDecimal, formatMoney, formatNumber, formatRate, subtractDecimal } from './decimalText';

describe('decimal texts', () => {
  it.each([
    ['1000.00', '999.99', 1],
    ['999.99', '1000.01', -1],
    ['10', '9.999', 1],
    ['0.5', '.5', 0],
    ['007.50', '7.5', 0],
    ['-0', '0.00', 0],
    ['', '0', 0],
    ['-1', '0', -1],
    ['-2', '-10', 1],
    ['-0.01', '-0.001', -1],
    ['abc', '0', 0],
    [' 12.30 ', '12.3', 0],
    ['123456789012345678901.5', '123456789012345678901.49', 1],
  ])('compares %j with %j exactly', (a, b, expected) => {
    expect(compareDecimal(a, b)).toBe(expected);
    expect(compareDecimal(b, a)).toBe(-expected || 0);
  });

  it.each([
    [['0.10', '0.20'], '0.30'],
    [['1.999', '0.001'], '1.99'],
    [['-5.00', '2.50'], '-2.50'],
    [['', 'x', '3'], '3.00'],
    [['92233720368547758.07', '0.01'], '92233720368547758.08'],
    [[], '0.00'],
  ])('adds %j in cents to %s', (texts, sum) => {
    expect(addMoney(texts)).toBe(sum);
  });

  it.each([
    ['1234.99', 0, '1,234'],
    ['1234.99', 4, '1,234.9900'],
    ['1234567.5', 2, '1,234,567.50'],
    ['-0.00', 2, '0.00'],
    ['-0.004', 2, '-0.00'],
    ['-12.999', 2, '-12.99'],
    ['0', 2, '0.00'],
    ['n/a', 2, 'n/a'],
  ])('shows money %j with %i decimals as %j (cut, not rounded)', (text, decimals, shown) => {
    expect(formatMoney(text, decimals)).toBe(shown);
  });

  it.each([
    ['1200', '1,200'],
    ['-1234567.125', '-1,234,567.125'],
    ['0.0125', '0.0125'],
    ['600.00', '600'],
    ['301.10', '301.1'],
    ['1e3', '1e3'],
  ])('shows the number %j as %j', (text, shown) => {
    expect(formatNumber(text)).toBe(shown);
  });

  it.each([
    ['1250000.5', '1,250,000.50'],
    ['600', '600.00'],
    ['12.345', '12.345'],
    ['14.4000', '14.40'],
    ['-0', '0.00'],
    ['-3.5', '-3.50'],
    ['', ''],
    ['n/a', 'n/a'],
  ])('shows the rate %j as %j', (text, shown) => {
    expect(formatRate(text)).toBe(shown);
  });
});

describe('quantity subtraction', () => {
  it.each([
    ['12.5', '2.25', '10.25'],
    ['3', '3.0', '0'],
    ['0.1', '0.3', '-0.2'],
    ['100', '42', '58'],
    ['1.0000', '', '1'],
    ['-1.5', '-2', '0.5'],
    ['123456789012345678.0001', '0.0001', '123456789012345678'],
    ['x', '2', '-2'],
  ])('%j − %j is %j exactly', (a, b, expected) => {
    expect(subtractDecimal(a, b)).toBe(expected);
  });
});
