import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { BillRow, BoqView, ItemRow } from '../../api/boq';
import { setTransport } from '../../api/bridge';
import { createHttpTransport } from '../../api/http';
import { BoqWindow } from './BoqWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({
    openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }],
    canWrite: () => true,
    setSaveStatus: () => {},
    setSelectedItem: () => {},
  }),
}));

const bill: BillRow = { id: 1, no: '1', name: 'Concrete', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', sort: 1, amount: '0.00', items: 1200, rule: null };

// Every tenth item a summary over the nine after it.
const items: ItemRow[] = Array.from({ length: 1200 }, (_, i) => ({
  id: i + 1,
  billId: 1,
  parentId: i % 10 === 0 ? null : i - (i % 10) + 1,
  section: '',
  ref: `C-${i}`,
  description: `Item ${i}`,
  unit: 'm3',
  qty: '1',
  rate: '2',
  amount: i % 10 === 0 ? '18.00' : '2.00',
  budget: null,
  basis: null,
  feePct: null,
  variationId: null,
  resourceId: null,
  activityCode: '',
  remarks: '',
  sort: i,
  isSummary: i % 10 === 0,
  codes: {},
  udf: {},
}));

const view: BoqView = {
  projectId: 7,
  version: 4,
  currency: 'AED',
  bills: [bill],
  items,
  totals: { original: '2160.00', variations: '0.00', revised: '2160.00', fromBaseline: false },
  duplicates: {},
  canUndo: true,
  canRedo: false,
};

/** The loopback with its load_boq reply held: `send` passes on text of it, `end` closes it. */
function heldLoopback() {
  let body!: ReadableStreamDefaultController<Uint8Array>;
  const reply = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
  const answers: Record<string, unknown> = { get_user_settings: {}, list_code_types: [], list_udfs: [], list_resources: [] };
  const fetch = vi.fn(async (url: string) => {
    const cmd = url.replace('/ipc/', '');
    if (cmd === 'load_boq') return new Response(reply, { status: 200 });
    if (cmd in answers) return new Response(JSON.stringify(answers[cmd]), { status: 200 });
    return new Response(JSON.stringify(`Command ${cmd} not found`), { status: 400 });
  });
  setTransport(createHttpTransport({ token: 't', fetch: fetch as unknown as typeof globalThis.fetch, chooser: async () => null, openWindow: () => {} }));
  const encoder = new TextEncoder();
  return { send: (text: string) => body.enqueue(encoder.encode(text)), end: () => body.close() };
}

describe('the BOQ grid of a large bill', () => {
  it('shows its first rows before the whole bill has come, and edits nothing until it has', async () => {
    const loopback = heldLoopback();
    render(<BoqWindow />);
    const text = JSON.stringify(view);
    const cut = text.indexOf(JSON.stringify(items[520]));
    loopback.send(text.slice(0, cut));

    const grid = await screen.findByRole('grid', { name: 'Bill of quantities' });
    const rowTexts = () =>
      within(grid)
        .getAllByRole('row')
        .slice(1, 4)
        .map((r) => within(r).getAllByRole('gridcell').map((c) => c.textContent));
    // The bill's row waits for its count and amount; the items stand as they will.
    expect(rowTexts()).toEqual([
      ['▾', 'Bill 1 — Concrete', '', '', '', '', ''],
      ['▾C-0', 'Item 0', 'm3', '1', '2.00', '18.00', ''],
      ['C-1', 'Item 1', 'm3', '1', '2.00', '2.00', ''],
    ]);
    const totals = screen.getByLabelText('BOQ totals');
    expect(within(totals).getByText('Loading BOQ…')).toBeDefined();
    const toolbar = screen.getByRole('toolbar', { name: 'BOQ' });
    expect((within(toolbar).getByRole('button', { name: '+ Item' }) as HTMLButtonElement).disabled).toBe(true);

    loopback.send(text.slice(cut));
    loopback.end();
    await within(totals).findByText('1,200 items');
    expect(rowTexts()[0]).toEqual(['▾', 'Bill 1 — Concrete (120 items)', '', '', '', '2,160.00', '']);
    expect((within(toolbar).getByRole('button', { name: '+ Item' }) as HTMLButtonElement).disabled).toBe(false);
    expect(within(toolbar).getByRole('button', { name: 'Undo' })).toHaveProperty('disabled', false);
  });
});
