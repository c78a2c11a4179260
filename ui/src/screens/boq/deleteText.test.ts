// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { deleteQuestion } from './deleteText';

describe('deleteQuestion', () => {
  it.each([
    [1, false, [], 'Delete 1 item? Undo restores it.'],
    [3, true, [], 'Delete 3 items and their sub-items? Undo restores them.'],
    [
      1,
      false,
      [2],
      'Delete 1 item? Certified certificate No. 2 holds it: it keeps its figures as certified, and the item leaves the BOQ, the contract sum and every application not yet certified. Undo restores it.',
    ],
    [
      2,
      false,
      [1, 2, 4],
      'Delete 2 items? Certified certificates No. 1, 2 and 4 hold them: they keep their figures as certified, and the items leave the BOQ, the contract sum and every application not yet certified. Undo restores them.',
    ],
  ])('%i items (sub-items %s) held by %j', (count, sub, held, text) => {
    expect(deleteQuestion(count, sub, held)).toBe(text);
  });
});
