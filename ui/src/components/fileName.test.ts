// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fileNamePart } from './fileName';

describe('fileNamePart', () => {
  it.each([
    ['Risk & opportunity register', 'Risk & opportunity register'],
    ['Notice under cl. 13.8', 'Notice under cl. 13.8'],
    ['IPA / IPC calendar', 'IPA IPC calendar'],
    ['Cash flow (gross & net)', 'Cash flow (gross & net)'],
    ['  two  blanks\tand a tab ', 'two blanks and a tab'],
    ['a:b*c?"d"<e>|f\u0001', 'a b c d e f'],
    ['..hidden.', 'hidden'],
  ])('%j gives %j', (text, part) => {
    expect(fileNamePart(text)).toBe(part);
  });
});
