// The BOQ lines of a subcontract: assigning BOQ items, free lines, editing and deleting.
import { useState } from 'react';
import { api } from '../../api/generated/api';
import type { ItemRow } from '../../api/boq';
import type { ScLine, ScLineInput, SubcontractDetail } from '../../api/subcontracts';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { DataGrid } from '../../components/DataGrid';
import { Dialog } from '../../components/Dialog';
import { SelectField, TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import { blankToNull, filterItems, splitText, type RunChange } from './logic';

interface Props {
  detail: SubcontractDetail;
  items: ItemRow[];
  writable: boolean;
  run: RunChange;
  assignOpen: boolean;
  setAssignOpen: (open: boolean) => void;
}

const EMPTY_LINE: ScLineInput = { id: null, boqItemId: null, subItemCode: '', description: '', unit: '', qty: null, rate: null, splitPct: null, splitQty: null };

export function LinesTab({ detail, items, writable, run, assignOpen, setAssignOpen }: Props) {
  const [editing, setEditing] = useState<ScLineInput | null>(null);
  const sc = detail.row.id;
  const edit = (l: ScLine) =>
    setEditing({ id: l.id, boqItemId: l.boqItemId, subItemCode: l.subItemCode, description: l.description, unit: l.unit, qty: l.qty, rate: l.rate, splitPct: l.splitPct, splitQty: l.splitQty });
  return (
    <div className="sc-tab">
      {writable && (
        <div className="sc-buttons">
          <button type="button" className="btn" onClick={() => setAssignOpen(true)}>
            Assign BOQ items…
          </button>
          <button type="button" className="btn" onClick={() => setEditing({ ...EMPTY_LINE })}>
            Add line
          </button>
        </div>
      )}
      <DataGrid<ScLine>
        label="Subcontract lines"
        rows={detail.lines}
        rowKey={(l) => l.id}
        onActivate={writable ? edit : undefined}
        empty="No lines yet. Assign BOQ items (whole, or split by % or quantity) or add lines."
        columns={[
          { key: 'boq', header: 'BOQ ID', value: (l) => l.itemRef ?? '', width: 80 },
          { key: 'sub', header: 'Sub-item', value: (l) => l.subItemCode, width: 70 },
          { key: 'desc', header: 'Description', value: (l) => l.description, width: 180, grow: true },
          { key: 'unit', header: 'Unit', value: (l) => l.unit, width: 50 },
          { key: 'qty', header: 'Qty', value: (l) => l.qty, width: 70, align: 'right', figure: 'quantity' },
          { key: 'split', header: 'Split', value: (l) => splitText(l), width: 70 },
          { key: 'rate', header: 'Agreed rate', value: (l) => l.rate, width: 80, align: 'right', figure: 'rate' },
          {
            key: 'boqRate',
            header: 'BOQ rate',
            value: (l) => l.boqRate ?? '',
            width: 80,
            align: 'right',
            render: (l) => <span className={l.boqRate === l.rate ? 'sc-faint' : 'sc-grey'}>{l.boqRate ?? ''}</span>,
          },
          { key: 'amount', header: 'Amount', value: (l) => l.amount, width: 90, align: 'right', render: (l) => formatMoney(l.amount) },
          ...(writable
            ? [
                {
                  key: 'delete',
                  header: '',
                  value: () => '',
                  width: 70,
                  render: (l: ScLine) => (
                    <button type="button" className="btn" onClick={() => void run((v) => api.deleteScLine(l.id, v))}>
                      Delete
                    </button>
                  ),
                },
              ]
            : []),
        ]}
      />
      {editing && <LineDialog line={editing} items={items} onClose={() => setEditing(null)} save={(l) => run((v) => api.saveScLine(sc, v, l))} />}
      {assignOpen && <AssignDialog items={items} onClose={() => setAssignOpen(false)} assign={(ids, pct, qty) => run((v) => api.assignScItems(sc, v, ids, pct, qty))} />}
    </div>
  );
}

function LineDialog({ line, items, onClose, save }: { line: ScLineInput; items: ItemRow[]; onClose: () => void; save: (l: ScLineInput) => Promise<number | null> }) {
  const [form, setForm] = useState(line);
  const set = (key: keyof ScLineInput, value: string | number | null) => setForm((f) => ({ ...f, [key]: value }));
  const text = (key: 'qty' | 'rate' | 'splitPct' | 'splitQty') => form[key] ?? '';
  return (
    <Dialog
      title={line.id === null ? 'New line' : 'Edit line'}
      width={600}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={async () => {
              const sent = { ...form, qty: blankToNull(form.qty), rate: blankToNull(form.rate), splitPct: blankToNull(form.splitPct), splitQty: blankToNull(form.splitQty) };
              if ((await save(sent)) !== null) onClose();
            }}
          >
            Save
          </button>
        </>
      }
    >
      <div className="sc-form">
        <BoqItemPicker label="BOQ item" items={items} value={form.boqItemId ?? null} onChange={(id) => set('boqItemId', id)} noneLabel="(no BOQ item)" />
        <TextField label="Sub-item code" value={form.subItemCode} onChange={(v) => set('subItemCode', v)} />
        <TextField label="Description" hint="Blank = the BOQ description" value={form.description} onChange={(v) => set('description', v)} />
        <TextField label="Unit" value={form.unit} onChange={(v) => set('unit', v)} />
        <TextField label="Quantity" hint="Blank = from the split" value={text('qty')} onChange={(v) => set('qty', v)} />
        <TextField label="Agreed rate" hint="Blank = BOQ rate" value={text('rate')} onChange={(v) => set('rate', v)} />
        <TextField label="Split %" value={text('splitPct')} onChange={(v) => set('splitPct', v)} />
        <TextField label="Split quantity" value={text('splitQty')} onChange={(v) => set('splitQty', v)} />
      </div>
    </Dialog>
  );
}

function AssignDialog({ items, onClose, assign }: { items: ItemRow[]; onClose: () => void; assign: (ids: number[], pct: string | null, qty: string | null) => Promise<number | null> }) {
  const [filter, setFilter] = useState('');
  const [mode, setMode] = useState('whole');
  const [value, setValue] = useState('');
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const shown = filterItems(items, filter);
  const toggle = (id: number) =>
    setTicked((t) => {
      const next = new Set(t);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <Dialog
      title="Assign BOQ items"
      width={720}
      onClose={onClose}
      actions={
        <>
          <span className="muted">{ticked.size} selected</span>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={ticked.size === 0}
            onClick={async () => {
              const done = await assign([...ticked], mode === 'pct' ? value : null, mode === 'qty' ? value : null);
              if (done !== null) onClose();
            }}
          >
            Assign
          </button>
        </>
      }
    >
      <div className="sc-assign">
        <TextField label="Filter by BOQ ID or description" value={filter} onChange={setFilter} autoFocusFirst />
        <SelectField
          label="Mode"
          value={mode}
          onChange={setMode}
          options={[
            { value: 'whole', label: 'Whole item' },
            { value: 'pct', label: 'Split by %' },
            { value: 'qty', label: 'Split by quantity' },
          ]}
        />
        {mode !== 'whole' && <TextField label="Split" placeholder={mode === 'pct' ? '%' : 'qty'} value={value} onChange={setValue} />}
        <div className="sc-assign-list">
          <table className="sc-table" aria-label="BOQ items">
            <thead>
              <tr>
                <th />
                <th>BOQ ID</th>
                <th>Description</th>
                <th>Unit</th>
                <th>Qty</th>
                <th>Rate</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((i) => (
                <tr key={i.id}>
                  <td>
                    <input type="checkbox" aria-label={`Assign ${i.ref}`} checked={ticked.has(i.id)} onChange={() => toggle(i.id)} />
                  </td>
                  <td>{i.ref}</td>
                  <td>{i.description}</td>
                  <td>{i.unit}</td>
                  <td className="num">{i.qty}</td>
                  <td className="num">{i.rate}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </div>
    </Dialog>
  );
}
