// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { pickerLabels } from './boqItemPicker';

const start = 'Earth work excavation in all kinds of soil for foundations, trenches and pits with initial';
const item = (id: number, ref: string, description: string, billId = 1) => ({ id, ref, description, billId });

describe('the labels of the BOQ item pickers', () => {
  it.each([
    [
      'two items alike in their first 70 characters show where they differ',
      [item(1, '308', `${start} levelling of the ground`), item(2, '308', `${start} clearing of shrubs`)],
      [
        '308 — Earth work excavation in … with initial levelling of the ground',
        '308 — Earth work excavation in … with initial clearing of shrubs',
      ],
    ],
    [
      'an item without a BOQ ID is named by its bill and place',
      [item(1, 'A1', 'Kerbs'), item(2, '', 'Gullies'), item(3, ' ', 'Manholes', 2)],
      ['A1 — Kerbs', 'Bill 1, item 2 — Gullies', 'Bill 2, item 1 — Manholes'],
    ],
    [
      'items alike in BOQ ID and description name their places',
      [item(1, 'X', 'Same'), item(2, 'X', 'Same', 2)],
      ['X (Bill 1, item 1) — Same', 'X (Bill 2, item 1) — Same'],
    ],
    ['items that read apart keep the plain label', [item(1, '1', 'Kerbs'), item(2, '1', 'Gullies')], ['1 — Kerbs', '1 — Gullies']],
  ])('%s', (_, items, labels) => {
    const shown = pickerLabels(items, [
      { id: 1, no: '1' },
      { id: 2, no: '2' },
    ]);
    expect(items.map((i) => shown.get(i.id))).toEqual(labels);
    expect(new Set(shown.values()).size).toBe(items.length);
  });
});
