// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ItemRow } from '../../api/boq';
import { copyText, looksLikeRows, parsePastedRows } from './clipboard';

const row = (over: Partial<ReturnType<typeof parsePastedRows>[number]>) => ({ ref: '', description: '', unit: '', qty: '', rate: '', remarks: '', ...over });

describe('pasting rows', () => {
  it.each([
    ['one line without a header, fixed columns, commas out of numbers', 'A1\tConcrete\tm3\t1,200\t45.5', [row({ ref: 'A1', description: 'Concrete', unit: 'm3', qty: '1200', rate: '45.5' })]],
    [
      'a header line matched by name, in any order',
      'Item\tDescription\tUnit\tQty\tRate\r\n1\tDig\tm3\t10\t2\r\n\r\n2\tFill\tm3\t5\t1,000.5\n',
      [row({ ref: '1', description: 'Dig', unit: 'm3', qty: '10', rate: '2' }), row({ ref: '2', description: 'Fill', unit: 'm3', qty: '5', rate: '1000.5' })],
    ],
    ['a first line without a description cell is data', 'Ref\tWork\n1\tDig', [row({ ref: 'Ref', description: 'Work' }), row({ ref: '1', description: 'Dig' })]],
    ['"notes" starts with "no": both the BOQ ID and remarks take it', 'Description\tNotes\nDig\tby hand', [row({ ref: 'by hand', description: 'Dig', remarks: 'by hand' })]],
    ['lines without BOQ ID and description are dropped', '\t\tm3\t4\n \t \t\t', []],
    ['short lines leave the missing cells empty', 'Description\tQty\tUnit\nDig', [row({ description: 'Dig' })]],
  ])('%s', (_, text, expected) => {
    expect(parsePastedRows(text)).toEqual(expected);
  });

  it('leaves a single word to the web view', () => {
    expect(looksLikeRows('Concrete')).toBe(false);
    expect(looksLikeRows('A\tB')).toBe(true);
    expect(looksLikeRows('A\nB')).toBe(true);
  });
});

describe('copying items', () => {
  it('gives a header line and one line per item, white space in texts folded to one space', () => {
    const item = (over: Partial<ItemRow>) => ({ ref: '1.001', description: '', unit: 'm3', qty: '1200', rate: '45.5', amount: '54600.00', remarks: '', ...over }) as ItemRow;
    expect(copyText([item({ description: 'Concrete\nto  pile caps' }), item({ ref: '1.002', description: 'Rebar', remarks: 'see\tdrawing' })]).split('\n')).toEqual([
      'BOQ ID\tDescription\tUnit\tQty\tRate\tAmount\tRemarks',
      '1.001\tConcrete to pile caps\tm3\t1200\t45.5\t54600.00\t',
      '1.002\tRebar\tm3\t1200\t45.5\t54600.00\tsee drawing',
    ]);
  });
});
