import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { BillRow, BoqPatch, BoqView, ItemRow } from '../api/boq';
import { api } from '../api/generated/api';
import { FakeCore } from '../test/fakeCore';
import { hasUndoStep, mergePatch, mergeRefsPatch, saveStateAfter, saveText, useBoqView, withPlaceholder } from './boqViewStore';

const item = (id: number, amount = '0.00') => ({ id, amount, description: `i${id}` }) as ItemRow;
const totals = (original: string) => ({ original, variations: '0.00', revised: original, fromBaseline: false });

function view(version: number, items: ItemRow[] = [item(1), item(2), item(3)]): BoqView {
  return { projectId: 7, version, currency: 'AED', bills: [], items, totals: totals('0.00'), duplicates: {}, canUndo: false, canRedo: false };
}

function patch(version: number, over: Partial<BoqPatch> = {}): BoqPatch {
  return { version, items: [], removed: [], sorts: {}, bills: [], totals: totals('5.00'), duplicates: { X: [1, 3] }, canUndo: true, canRedo: false, reload: false, ...over };
}

describe('merging a patch', () => {
  it('drops removed items, replaces held ones in place, and takes the rest whole', () => {
    const merged = mergePatch(view(3), patch(4, { items: [item(3, '9.00')], removed: [2] }));
    expect(merged.items.map((i) => [i.id, i.amount])).toEqual([
      [1, '0.00'],
      [3, '9.00'],
    ]);
    expect(merged).toMatchObject({ version: 4, totals: totals('5.00'), duplicates: { X: [1, 3] }, canUndo: true, canRedo: false, currency: 'AED' });
  });
});

describe('merging a patch that moves items', () => {
  const inBill = (id: number, billId: number, sort: number) => ({ id, billId, sort, amount: '0.00', description: `i${id}` }) as ItemRow;
  const bills = [1, 2, 3].map((id) => ({ id }) as BillRow);
  const at = (v: BoqView) => v.items.map((i) => [i.id, i.billId, i.sort]);

  it.each([
    ['an item added mid-bill', [inBill(9, 1, 10)], [], { 2: 20, 4: 30 }, [[1, 1, 0], [9, 1, 10], [2, 1, 20], [4, 1, 30], [3, 2, 0]]],
    ['the first item of an empty bill', [inBill(9, 3, 0)], [], {}, [[1, 1, 0], [2, 1, 10], [4, 1, 20], [3, 2, 0], [9, 3, 0]]],
    ['an item moved up', [inBill(2, 1, 0)], [], { 1: 10 }, [[2, 1, 0], [1, 1, 10], [4, 1, 20], [3, 2, 0]]],
    ['an item moved to another bill', [inBill(1, 2, 10)], [], { 2: 0, 4: 10 }, [[2, 1, 0], [4, 1, 10], [3, 2, 0], [1, 2, 10]]],
    ['an item deleted', [], [2], {}, [[1, 1, 0], [4, 1, 20], [3, 2, 0]]],
  ])('%s', (_, items, removed, sorts, expected) => {
    const before = { ...view(3, [inBill(1, 1, 0), inBill(2, 1, 10), inBill(4, 1, 20), inBill(3, 2, 0)]), bills };
    expect(at(mergePatch(before, patch(4, { items, removed, sorts, bills })))).toEqual(expected);
  });
});

describe('merging a patch of new BOQ IDs', () => {
  it('gives the items their IDs and sorts, lays the bill out again, and takes the rest whole', () => {
    const inBill = (id: number, sort: number, ref: string) => ({ id, billId: 1, sort, ref, amount: '0.00', description: `i${id}` }) as ItemRow;
    const before = { ...view(3, [inBill(1, 0, 'x'), inBill(2, 10, 'x'), inBill(3, 20, 'x')]), bills: [{ id: 1 } as BillRow] };
    const { version, bills, totals: sums, duplicates, canUndo, canRedo } = patch(4, { bills: before.bills });
    const refs = { 1: '001', 3: '002', 2: '003' };
    const merged = mergeRefsPatch(before, { version, refs, sorts: { 3: 10, 2: 20 }, bills, totals: sums, duplicates, canUndo, canRedo });
    expect(merged.items.map((i) => [i.id, i.sort, i.ref, i.description])).toEqual([
      [1, 0, '001', 'i1'],
      [3, 10, '002', 'i3'],
      [2, 20, '003', 'i2'],
    ]);
    expect(merged).toMatchObject({ version: 4, totals: totals('5.00'), duplicates: { X: [1, 3] }, canUndo: true });
  });
});

describe('a placeholder for an added item', () => {
  const inBill = (id: number, billId: number) => ({ id, billId }) as ItemRow;
  const bills = [1, 2, 3].map((id) => ({ id }) as BillRow);
  const items = [inBill(1, 1), inBill(2, 1), inBill(3, 3)];
  it.each([
    ['after the chosen item', 1, 1, [1, -1, 2, 3]],
    ['last in its bill', null, 1, [1, 2, -1, 3]],
    ['in an empty bill, before the bills after it', null, 2, [1, 2, -1, 3]],
    ['in an empty last bill', null, 4, [1, 2, 3, -1]],
  ])('stands %s', (_, afterId, billId, expected) => {
    expect(withPlaceholder({ items, bills }, inBill(-1, billId), afterId).map((i) => i.id)).toEqual(expected);
  });
});

describe('undo and redo', () => {
  it.each([
    // canUndo, canRedo, redo, waiting edits, a step to take
    [false, false, true, 0, false],
    [true, false, true, 0, false],
    [false, true, true, 0, true],
    [false, true, true, 2, false],
    [false, false, false, 0, false],
    [true, false, false, 0, true],
    [false, false, false, 1, true],
  ])('canUndo %s, canRedo %s, redo %s, %i waiting: %s', (canUndo, canRedo, redo, waiting, step) => {
    expect(hasUndoStep({ canUndo, canRedo }, redo, waiting)).toBe(step);
  });
});

describe('the save indicator', () => {
  it.each([
    ['success', null, '✓ Saved'],
    ['a refused edit', { kind: 'invalid', message: 'Quantity must be a number.' }, 'Quantity must be a number.'],
    ['a version conflict', { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 9 }, 'Someone saved a newer copy of this project.'],
    ['a database failure', { kind: 'database', message: 'disk I/O error' }, 'Save failed'],
    ['a failure that is no command error', new Error('network down'), 'Save failed'],
  ])('after %s shows %j', (_, failure, text) => {
    expect(saveText(saveStateAfter(failure))).toBe(text);
  });
});

function setup() {
  const core = new FakeCore().install();
  let stored = 3;
  const sent: number[] = [];
  core.answer('load_boq', () => view(stored));
  core.answer('edit_boq_cells', (args) => {
    const version = args.version as number;
    sent.push(version);
    if (version !== stored) throw { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: stored };
    const edits = args.edits as { value: string }[];
    if (edits[0]?.value === 'bad') throw { kind: 'invalid', message: 'Quantity must be a number.' };
    stored += 1;
    return patch(stored, { items: [item(1, '5.00')], reload: edits[0]?.value === 'reload' });
  });
  const hook = renderHook(() => useBoqView(7));
  const edit = (value: string) => hook.result.current.runPatch((v) => api.editBoqCells(7, v, [{ itemId: 1, field: 'qty', value }]));
  return {
    core,
    hook,
    sent,
    edit,
    bumpElsewhere: () => {
      stored += 1;
    },
  };
}

describe('the view store', () => {
  it('sends the held version, merges the answer and shows saved only then; commands run in turn', async () => {
    const { hook, sent, edit } = setup();
    await waitFor(() => expect(hook.result.current.view?.version).toBe(3));
    expect(saveText(hook.result.current.save)).toBe('');
    let results: boolean[] = [];
    await act(async () => {
      results = await Promise.all([edit('1'), edit('2')]);
    });
    expect(results).toEqual([true, true]);
    expect(sent).toEqual([3, 4]);
    expect(hook.result.current.view?.version).toBe(5);
    expect(hook.result.current.view?.items[0].amount).toBe('5.00');
    expect(saveText(hook.result.current.save)).toBe('✓ Saved');
  });

  it('shows a refused change in the indicator and the banner, not as saved', async () => {
    const { hook, edit } = setup();
    await waitFor(() => expect(hook.result.current.view).not.toBeNull());
    await act(async () => {
      await edit('1');
    });
    await act(async () => {
      expect(await edit('bad')).toBe(false);
    });
    expect(saveText(hook.result.current.save)).toBe('Quantity must be a number.');
    expect(hook.result.current.error).toBe('Quantity must be a number.');
  });

  it('keeps a conflict out of the banner and retries the same change with the version now stored', async () => {
    const { hook, sent, edit, bumpElsewhere } = setup();
    await waitFor(() => expect(hook.result.current.view).not.toBeNull());
    bumpElsewhere();
    await act(async () => {
      expect(await edit('1')).toBe(false);
    });
    expect(hook.result.current.error).toBe('');
    expect(hook.result.current.conflict?.error).toMatchObject({ kind: 'conflict', currentVersion: 4 });
    await act(async () => {
      expect(await hook.result.current.conflict!.retry()).toBe(true);
    });
    expect(sent).toEqual([3, 4]);
    expect(hook.result.current.conflict).toBeNull();
    expect(saveText(hook.result.current.save)).toBe('✓ Saved');
  });

  it('loads the whole view again when the patch asks for it', async () => {
    const { core, hook, edit } = setup();
    await waitFor(() => expect(hook.result.current.view).not.toBeNull());
    await act(async () => {
      await edit('reload');
    });
    expect(core.called('load_boq')).toHaveLength(2);
    expect(hook.result.current.view?.version).toBe(4);
    expect(hook.result.current.view?.items[0].amount).toBe('0.00');
  });
});
