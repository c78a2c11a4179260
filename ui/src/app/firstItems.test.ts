// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { firstItemsReader, type ViewStart } from './firstItems';

// Texts that could mislead a reader counting brackets: brackets, quotes,
// escapes and the key names themselves inside strings.
const tricky = ['a } ] "items":[ {', 'back\\slash \\" quote', 'ends in a backslash \\', '"items":[1,2]', 'ünïcödé ✓'];

const view = {
  projectId: 7,
  version: 12,
  currency: 'AED',
  bills: [{ id: 1, no: '1', name: 'Bill "items":[ one ]', items: 5, rule: { prefix: '{', separator: '}', digits: 3 } }],
  items: tricky.concat(['plain']).map((description, i) => ({ id: i + 1, billId: 1, description, codes: { 3: 9 }, udf: {} })),
  totals: { original: '1.00', variations: '0.00', revised: '1.00', fromBaseline: false },
  duplicates: { X: [1, 2] },
  canUndo: true,
  canRedo: false,
};
const text = JSON.stringify(view);

/** Feeds `whole` to a reader in pieces of `size`; answers what it found and how many pieces it asked for. */
function feed(whole: string, size: number, wanted: number) {
  const found: ViewStart[] = [];
  const read = firstItemsReader(wanted, (start) => {
    found.push(start);
  });
  let pieces = 0;
  for (let at = 0; at < whole.length; at += size) {
    pieces++;
    if (read(whole.slice(at, at + size)) === false) break;
  }
  return { found, pieces };
}

describe('reading the first items of a view as it arrives', () => {
  it.each([1, 2, 5, 17, text.length])('finds the head and the first items whole, in pieces of %i characters', (size) => {
    const { found, pieces } = feed(text, size, 3);
    expect(found).toEqual([{ projectId: 7, version: 12, currency: 'AED', bills: view.bills, items: view.items.slice(0, 3) }]);
    // It stops asking once it has them: the piece after the third item's comma is the last one read.
    expect(pieces).toBe(Math.ceil((text.indexOf(JSON.stringify(view.items[2])) + JSON.stringify(view.items[2]).length + 1) / size));
  });

  it.each([
    ['a view with no more items than wanted', text, view.items.length],
    ['a view with no items', JSON.stringify({ ...view, items: [] }), 1],
    ['a list', JSON.stringify(view.items), 1],
    ['a text', JSON.stringify('{"items":[{},{},{}'), 1],
  ])('finds nothing in %s', (_, whole, wanted) => {
    expect(feed(whole, 4, wanted).found).toEqual([]);
  });

  it('asks for no more pieces once what it was handed has been shown', async () => {
    let shown!: () => void;
    const read = firstItemsReader(1, () => new Promise<void>((done) => (shown = done)));
    const answer = read(text);
    expect(answer).toBeInstanceOf(Promise);
    let settled = false;
    void (answer as Promise<boolean>).then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    shown();
    await expect(answer).resolves.toBe(false);
  });
});
