import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CellEdit } from '../api/boq';
import { EditQueue } from './editQueue';

afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  vi.useFakeTimers();
  const sent: CellEdit[][] = [];
  const queue = new EditQueue((edits) => sent.push(edits));
  return { queue, sent };
}

describe('the cell edit queue', () => {
  it('sends one list 400 ms after the last edit, the last value of a cell winning in the order of the latest edits', () => {
    const { queue, sent } = setup();
    queue.push({ itemId: 1, field: 'qty', value: '5' });
    vi.advanceTimersByTime(200);
    queue.push({ itemId: 1, field: 'rate', value: '7' });
    vi.advanceTimersByTime(399);
    queue.push({ itemId: 1, field: 'qty', value: '6' });
    vi.advanceTimersByTime(399);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([
      [
        { itemId: 1, field: 'rate', value: '7' },
        { itemId: 1, field: 'qty', value: '6' },
      ],
    ]);
    expect(queue.size).toBe(0);
  });

  it('keeps one entry per item and field, and starts a new list for edits made after sending', () => {
    const { queue, sent } = setup();
    queue.push({ itemId: 1, field: 'qty', value: '1' });
    queue.push({ itemId: 2, field: 'qty', value: '2' });
    vi.advanceTimersByTime(400);
    queue.push({ itemId: 1, field: 'qty', value: '3' });
    vi.advanceTimersByTime(400);
    expect(sent.map((list) => list.map((e) => `${e.itemId}:${e.value}`))).toEqual([['1:1', '2:2'], ['1:3']]);
  });

  it('sends at once on flush, nothing when nothing waits, and tells listeners the pending count', () => {
    const { queue, sent } = setup();
    const counts: number[] = [];
    queue.subscribe((n) => counts.push(n));
    queue.flush();
    queue.push({ itemId: 1, field: 'unit', value: 'm2' });
    queue.push({ itemId: 1, field: 'unit', value: 'm3' });
    queue.flush();
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([[{ itemId: 1, field: 'unit', value: 'm3' }]]);
    expect(counts).toEqual([1, 1, 0]);
  });

  it("while a test holds edits, sends nothing however long they wait, and on release each queue's as one list", () => {
    const { queue, sent } = setup();
    const other: CellEdit[][] = [];
    const second = new EditQueue((edits) => other.push(edits));
    window.__korvataTest = { holdEdits: true };
    queue.push({ itemId: 1, field: 'qty', value: '5' });
    vi.advanceTimersByTime(10_000);
    queue.push({ itemId: 1, field: 'rate', value: '7' });
    second.push({ itemId: 2, field: 'qty', value: '1' });
    vi.advanceTimersByTime(10_000);
    expect(sent).toEqual([]);
    window.__korvataTest.holdEdits = false;
    window.__korvataTest.releaseEdits!();
    expect(sent).toEqual([
      [
        { itemId: 1, field: 'qty', value: '5' },
        { itemId: 1, field: 'rate', value: '7' },
      ],
    ]);
    expect(other).toEqual([[{ itemId: 2, field: 'qty', value: '1' }]]);
    // Released, the queue waits its 400 ms again.
    queue.push({ itemId: 3, field: 'qty', value: '2' });
    vi.advanceTimersByTime(400);
    expect(sent).toHaveLength(2);
  });
});
