import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ItemRow } from '../api/boq';
import { BoqItemPicker } from './BoqItemPicker';

const row = (id: number, ref: string, description: string, isSummary = false): ItemRow =>
  ({ id, ref, description, isSummary }) as ItemRow;

const paragraph = 'Excavate in any material other than rock for foundations, to a depth not exceeding 1.5 m, including trimming, levelling and compacting the bottom, keeping the excavation free of water and disposal of surplus';
const ITEMS = [
  row(1, 'A', 'Earthworks', true),
  row(2, 'A1', paragraph),
  row(3, 'A2', 'Backfill with selected excavated material in layers'),
  row(4, 'B', 'Concrete', true),
  row(5, 'B1', 'Blinding concrete grade C15 under foundations'),
];

function Harness({ onChange, initial = null, none = true }: { onChange: (id: number | null) => void; initial?: number | null; none?: boolean }) {
  const [value, setValue] = useState<number | null>(initial);
  return (
    <BoqItemPicker
      label="BOQ item"
      items={ITEMS}
      value={value}
      noneLabel={none ? '(no BOQ item)' : undefined}
      onChange={(id) => {
        setValue(id);
        onChange(id);
      }}
    />
  );
}

const box = () => screen.getByRole('combobox', { name: 'BOQ item' });
const options = () => screen.queryAllByRole('option').map((o) => o.textContent);

describe('the BOQ item picker', () => {
  it('lists items under their headings, never offers a heading, and cuts a long description', () => {
    render(<Harness onChange={vi.fn()} />);
    fireEvent.click(box());
    expect(options()).toEqual([`A1 — ${paragraph.slice(0, 70)}`, 'A2 — Backfill with selected excavated material in layers', 'B1 — Blinding concrete grade C15 under foundations']);
    expect(screen.getByText('A — Earthworks')).toBeTruthy();
    expect(screen.getByText('A — Earthworks').getAttribute('role')).toBe('presentation');
  });

  it('filters by every typed word over the BOQ ID and the whole description, and chooses with the keyboard', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    // "surplus" is past the 70 characters shown: the filter reads the whole description.
    fireEvent.change(box(), { target: { value: 'surplus a1' } });
    expect(options()).toEqual([`A1 — ${paragraph.slice(0, 70)}`]);
    fireEvent.change(box(), { target: { value: 'foundations' } });
    expect(options()).toHaveLength(2);
    expect(screen.queryByText('B — Concrete')).toBeTruthy();
    fireEvent.keyDown(box(), { key: 'ArrowDown' });
    fireEvent.keyDown(box(), { key: 'Enter' });
    expect(onChange).toHaveBeenLastCalledWith(5);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect((box() as HTMLInputElement).value).toBe('B1 — Blinding concrete grade C15 under foundations');
  });

  it('Escape closes the list and keeps the item; an emptied box chooses none only where the form allows it', () => {
    const onChange = vi.fn();
    const { unmount } = render(<Harness onChange={onChange} initial={3} />);
    fireEvent.change(box(), { target: { value: 'blind' } });
    fireEvent.keyDown(box(), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect((box() as HTMLInputElement).value).toBe('A2 — Backfill with selected excavated material in layers');
    fireEvent.change(box(), { target: { value: '' } });
    fireEvent.blur(box());
    expect(onChange).toHaveBeenLastCalledWith(null);
    unmount();

    const required = vi.fn();
    render(<Harness onChange={required} initial={3} none={false} />);
    fireEvent.change(box(), { target: { value: '' } });
    fireEvent.blur(box());
    expect(required).not.toHaveBeenCalled();
    expect((box() as HTMLInputElement).value).toBe('A2 — Backfill with selected excavated material in layers');
  });

  it('says when nothing matches and shows an item the list no longer holds by its id', () => {
    render(<BoqItemPicker label="BOQ item" items={ITEMS} value={99} onChange={vi.fn()} />);
    expect((box() as HTMLInputElement).value).toBe('#99');
    fireEvent.change(box(), { target: { value: 'zzz' } });
    expect(options()).toEqual([]);
    expect(screen.getByText('No BOQ item matches.')).toBeTruthy();
  });
});
