import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BoqGrid } from './BoqGrid';
import { FIXED_COLUMNS, NO_EXTRAS } from './columns';
import type { GridRow } from './rows';

const columns = FIXED_COLUMNS.filter((c) => ['ref', 'description', 'amount'].includes(c.id));

function drawn(rows: GridRow[]) {
  render(
    <BoqGrid
      rows={rows}
      columns={columns}
      widths={{}}
      bills={[]}
      extras={NO_EXTRAS}
      decimals={2}
      writable={false}
      selected={new Set()}
      collapsed={new Set()}
      empty="No items."
      onSelectionChange={() => undefined}
      onToggle={() => undefined}
      onCommit={() => undefined}
      onResizeColumn={() => undefined}
      onMoveColumn={() => undefined}
    />,
  );
  return screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('gridcell').map((c) => c.textContent));
}

describe('the group rows of the BOQ grid', () => {
  it.each([
    [1, 'Unit: m3', 1, '1 item'],
    [2, 'Bill 2 — Finishes', 1250, '1,250 items'],
  ] as const)('show a level %i group %j with its count beside the label, not under the BOQ ID', (level, label, count, shown) => {
    const cells = drawn([{ kind: 'group', id: `g${level}:x`, level, label, count, amount: '488549.4' }]);
    expect(cells).toEqual([['▾', `${label} (${shown})`, '488,549.40']]);
  });
});
