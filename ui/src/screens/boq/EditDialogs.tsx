// The editing dialogs of the BOQ screen: paste, global change, find and
// replace, renumbering, deleting items and the no-bills notice.
import { useEffect, useState } from 'react';
import { counted } from '../../components/counted';
import type { BillRow, BoqView, FindReplace, ReplaceResult } from '../../api/boq';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { useAction } from '../../components/useAction';
import { renumberRuleText } from '../../subsystems/boq/billLogic';
import type { PastedRow } from './clipboard';
import { deleteQuestion } from './deleteText';
import type { BoqColumn } from './columns';

/** Runs a store command from a dialog; the dialog closes only when it worked. */
const closing = (call: () => Promise<boolean>, onClose: () => void) => async () => {
  if (await call()) onClose();
};

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function PasteDialog({ rows, bill, onAdd, onClose }: { rows: PastedRow[]; bill: BillRow | null; onAdd: () => Promise<boolean>; onClose: () => void }) {
  return (
    <FormDialog
      title="Paste rows from Excel"
      onClose={onClose}
      width={600}
      confirm={<>Add {counted(rows.length, 'row')}</>}
      disabled={!bill}
      focusConfirm
      onConfirm={closing(onAdd, onClose)}
    >
      <p>
        Add {counted(rows.length, 'row')} to the end of bill {bill?.no ?? '—'}? Columns are matched by header (BOQ ID, Description, Unit, Qty, Rate, Remarks) or, without a
        header, in that order.
      </p>
      {!bill && <p className="form-error">Create a bill first (Bills / CBS).</p>}
      <ul className="boq-paste-preview">
        {rows.slice(0, 8).map((r, i) => (
          <li key={i}>
            {r.ref} {r.description} — {r.qty} {r.unit} @ {r.rate}
          </li>
        ))}
      </ul>
    </FormDialog>
  );
}

/** What the global change and find and replace dialogs keep while the screen stays open. */
export interface DialogMemory {
  globalField: string;
  globalValue: string;
  find: string;
  replace: string;
  fields: string[];
  matchCase: boolean;
  wholeCell: boolean;
  selectedOnly: boolean;
}

export const EMPTY_MEMORY: DialogMemory = {
  globalField: '',
  globalValue: '',
  find: '',
  replace: '',
  fields: ['description'],
  matchCase: false,
  wholeCell: false,
  selectedOnly: false,
};

export function GlobalChangeDialog({
  catalogue,
  targets,
  memory,
  onMemory,
  onChange,
  onClose,
}: {
  catalogue: BoqColumn[];
  targets: number;
  memory: DialogMemory;
  onMemory: (m: Partial<DialogMemory>) => void;
  onChange: (field: string, value: string) => Promise<boolean>;
  onClose: () => void;
}) {
  const skip = new Set(['amount', 'bill', 'qty', 'rate']);
  const fields = [...catalogue.filter((c) => !skip.has(c.id)), ...catalogue.filter((c) => c.id === 'qty' || c.id === 'rate')];
  const field = fields.some((f) => f.id === memory.globalField) ? memory.globalField : (fields[0]?.id ?? '');
  return (
    <FormDialog
      title="Global change"
      onClose={onClose}
      width={480}
      confirm={<>Change {plural(targets, 'item')}</>}
      disabled={targets === 0}
      onConfirm={closing(() => onChange(field, memory.globalValue), onClose)}
    >
      <p>Sets one field to the same value on every selected item (or every item shown, when none is selected). One step to undo.</p>
      <SelectField label="Field" value={field} onChange={(v) => onMemory({ globalField: v })} options={fields.map((c) => ({ value: c.id, label: c.label }))} />
      <TextField label="New value" value={memory.globalValue} onChange={(v) => onMemory({ globalValue: v })} />
    </FormDialog>
  );
}

const SEARCHABLE: [string, string][] = [
  ['description', 'Description'],
  ['ref', 'BOQ ID'],
  ['unit', 'Unit'],
  ['section', 'Section'],
  ['remarks', 'Remarks'],
  ['activityCode', 'Activity code'],
];

export function FindReplaceDialog({
  selectedIds,
  memory,
  onMemory,
  replace,
  onClose,
}: {
  selectedIds: number[];
  memory: DialogMemory;
  onMemory: (m: Partial<DialogMemory>) => void;
  replace: (request: FindReplace) => Promise<CommandResult<ReplaceResult>>;
  onClose: () => void;
}) {
  const { busy, error, run: runAction } = useAction();
  const [message, setMessage] = useState('');
  const selectedOnly = memory.selectedOnly && selectedIds.length > 0;
  const run = () =>
    runAction(async () => {
      setMessage('');
      const result = unwrapResult(
        await replace({
          find: memory.find,
          replace: memory.replace,
          fields: memory.fields,
          matchCase: memory.matchCase,
          wholeCell: memory.wholeCell,
          itemIds: selectedOnly ? selectedIds : [],
        }),
      );
      setMessage(`${plural(result.changed, 'cell')} changed. Undo reverses them in one step.`);
    });
  return (
    <Dialog
      title="Find and replace"
      onClose={onClose}
      width={520}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
          <BusyButton primary busy={busy} disabled={memory.find === '' || memory.fields.length === 0} onClick={run}>
            Replace all
          </BusyButton>
        </>
      }
    >
      <TextField label="Find" value={memory.find} onChange={(v) => onMemory({ find: v })} autoFocusFirst />
      <TextField label="Replace with" value={memory.replace} onChange={(v) => onMemory({ replace: v })} />
      <fieldset>
        <legend>Search in</legend>
        <div className="boq-checks">
          {SEARCHABLE.map(([key, label]) => (
            <CheckField
              key={key}
              label={label}
              checked={memory.fields.includes(key)}
              onChange={(on) => onMemory({ fields: on ? [...memory.fields.filter((f) => f !== key), key] : memory.fields.filter((f) => f !== key) })}
            />
          ))}
        </div>
      </fieldset>
      <div className="boq-checks">
        <CheckField label="Match case" checked={memory.matchCase} onChange={(v) => onMemory({ matchCase: v })} />
        <CheckField label="Whole cell" checked={memory.wholeCell} onChange={(v) => onMemory({ wholeCell: v })} />
        <CheckField
          label={`Selected items only (${selectedIds.length})`}
          checked={selectedOnly}
          disabled={selectedIds.length === 0}
          onChange={(v) => onMemory({ selectedOnly: v })}
        />
      </div>
      {message && (
        <p className="boq-success" role="status">
          {message}
        </p>
      )}
      <ErrorText text={error} />
    </Dialog>
  );
}

export function RenumberDialog({ view, initialBill, onRenumber, onClose }: { view: BoqView; initialBill?: number; onRenumber: (billId: number) => Promise<boolean>; onClose: () => void }) {
  const [billId, setBillId] = useState(() => String(initialBill ?? view.bills[0]?.id ?? ''));
  const bill = view.bills.find((b) => String(b.id) === billId) ?? null;
  return (
    <FormDialog
      title="Renumber BOQ IDs"
      onClose={onClose}
      width={520}
      confirm="Renumber"
      disabled={!bill}
      onConfirm={async () => {
        if (bill) await closing(() => onRenumber(bill.id), onClose)();
      }}
    >
      <SelectField label="Bill" value={billId} onChange={setBillId} options={view.bills.map((b) => ({ value: String(b.id), label: `${b.no} ${b.name}` }))} />
      {bill && <p className="muted">{renumberRuleText(bill.rule)}</p>}
    </FormDialog>
  );
}

export function DeleteItemsDialog({
  count,
  withSubItems,
  loadHeld,
  onDelete,
  onClose,
}: {
  count: number;
  withSubItems: boolean;
  /** The numbers of the certified certificates that hold the items. */
  loadHeld: () => Promise<CommandResult<number[]>>;
  onDelete: () => Promise<boolean>;
  onClose: () => void;
}) {
  const [held, setHeld] = useState<number[] | null>(null);
  const [error, setError] = useState('');
  useEffect(() => {
    let live = true;
    void loadHeld().then((r) => {
      if (!live) return;
      if (r.status === 'ok') setHeld(r.data);
      else setError(errorText(r.error));
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once, when the dialog opens
  }, []);
  return (
    <FormDialog title="Delete items" onClose={onClose} width={480} confirm="Delete" danger="boq-btn-danger" disabled={held === null && !error} onConfirm={closing(onDelete, onClose)}>
      <p>{held === null ? 'Looking for certified certificates that hold them…' : deleteQuestion(count, withSubItems, held)}</p>
      <ErrorText text={error} />
    </FormDialog>
  );
}

export function NoBillsDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog
      title="No bills yet"
      onClose={onClose}
      width={440}
      actions={
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      }
    >
      <p>Create a bill first in Bills / CBS, or import a BOQ from Excel (File → Import BOQ).</p>
    </Dialog>
  );
}
