// The dialog "Import BOQ — preview": the previewed bills with their totals and
// whether they add to a bill of the project, each with a tick for importing
// it, then the reader's findings.
import { useState } from 'react';
import { counted } from '../../../components/counted';
import type { BillRow } from '../../../api/boq';
import { BusyButton } from '../../../components/BusyButton';
import { DataGrid, type Column } from '../../../components/DataGrid';
import { Dialog } from '../../../components/Dialog';
import { formatMoney } from '../../../components/decimalText';
import { billNote, defaultTicks, tickedPreview, type ImportBill, type ImportPreview } from './workbook';
import { FormDialog } from '../../../components/FormDialog';
import { useAction } from '../../../components/useAction';

export interface ImportBoqDialogProps {
  preview: ImportPreview;
  /** The bills of the project the rows go to. */
  bills: readonly BillRow[];
  /** Writes the preview; true when it succeeded (a failure stands in the screen's banner). */
  onImport: (preview: ImportPreview) => Promise<boolean>;
  onClose: () => void;
}

export function ImportBoqDialog({ preview, bills, onImport, onClose }: ImportBoqDialogProps) {
  const [ticks, setTicks] = useState(() => defaultTicks(preview));
  const chosen = tickedPreview(preview, ticks);
  const count = chosen.rows.length;
  const indexOf = new Map(preview.bills.map((b, i) => [b, i]));
  const toggle = (i: number) => setTicks((t) => t.map((on, k) => (k === i ? !on : on)));

  const columns: Column<ImportBill>[] = [
    {
      key: 'name',
      header: 'Bill',
      value: (b) => b.name,
      render: (b) => {
        const i = indexOf.get(b) ?? -1;
        return (
          <label>
            <input type="checkbox" aria-label={`Import ${b.name}`} checked={ticks[i] !== false} onChange={() => toggle(i)} style={{ marginRight: 6 }} />
            {b.name}
          </label>
        );
      },
      width: 220,
    },
    { key: 'items', header: 'Items', value: (b) => b.items, width: 70, align: 'right' },
    { key: 'computed', header: 'Qty × rate', value: (b) => b.computed, render: (b) => formatMoney(b.computed), width: 130, align: 'right' },
    { key: 'stated', header: 'Amount column', value: (b) => b.stated, render: (b) => formatMoney(b.stated), width: 130, align: 'right' },
    { key: 'note', header: '', value: (b) => billNote(bills, b.no), width: 130 },
  ];

  const submit = async () => {
    const ok = await onImport(chosen).catch(() => false);
    if (ok) onClose();
  };

  return (
    <FormDialog title="Import BOQ — preview" width={760} onClose={onClose} confirm={<>Import {counted(count, 'row')}</>} disabled={count === 0} onConfirm={submit}>
      <DataGrid label="Previewed bills" columns={columns} rows={preview.bills} rowKey={(b) => `${b.no}\u0000${b.name}`} empty="No bills were read." />
      <h3 className="boq-import-report">Import report</h3>
      {preview.findings.length === 0 ? (
        <p className="field-hint">Nothing to report.</p>
      ) : (
        <ul className="boq-findings">
          {preview.findings.map((f, i) => (
            <li key={i} className={f.severity === 'warning' ? 'boq-finding is-warning' : 'boq-finding'}>
              <strong>{f.area}:</strong> {f.text}
              {f.fix && (
                <>
                  {' '}
                  <em>{f.fix}</em>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </FormDialog>
  );
}

export interface PdfAssistantDialogProps {
  /** Absent while the AI assistant is not part of this build: the button is then disabled. */
  onRead?: () => Promise<void>;
  onClose: () => void;
}

/** The offer for a PDF from whose layout no rows could be read. */
export function PdfAssistantDialog({ onRead, onClose }: PdfAssistantDialogProps) {
  const { busy, run } = useAction();
  const read = async () => {
    if (!onRead) return;
    await run(() => onRead().catch(() => {}));
  };
  return (
    <Dialog
      title="Read the PDF with the AI assistant?"
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <BusyButton primary busy={busy} disabled={!onRead} title={onRead ? undefined : 'Arrives in a later update'} onClick={() => void read()}>
            Read with the AI assistant
          </BusyButton>
        </>
      }
    >
      <p>
        No BOQ items could be read from this PDF's layout. The AI assistant (if switched on) can read it; you will see a preview before anything is
        imported.
      </p>
    </Dialog>
  );
}
