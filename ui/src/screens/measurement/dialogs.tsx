// The IR form and the measurement sheet editor. Neither computes a quantity:
// the sheet's total is the core's, shown in the list after the save.
import { useState } from 'react';
import type { ItemRow } from '../../api/boq';
import type { DimLine, Ir, Sheet } from '../../api/site';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { SelectField, TextField } from '../../components/Field';
import { optionsOf } from '../../components/statusLabels';
import { blankLine, editorLines, irChoiceLabel, quantityNote } from './logic';

export function IrDialog({
  initial,
  items,
  error,
  onClose,
  onSave,
}: {
  initial: Ir;
  items: ItemRow[];
  error: string;
  onClose: () => void;
  onSave: (ir: Ir) => Promise<void>;
}) {
  const [ir, setIr] = useState(initial);
  const set = (patch: Partial<Ir>) => setIr({ ...ir, ...patch });
  return (
    <FormDialog title={initial.id === null ? 'New IR' : `IR ${initial.no}`} onClose={onClose} width={560} onConfirm={() => onSave(ir)}>
      <div className="site-form">
        <TextField label="IR no." value={ir.no} onChange={(no) => set({ no })} autoFocusFirst />
        <TextField label="Date" type="date" value={ir.date} onChange={(date) => set({ date })} />
        <BoqItemPicker label="BOQ item" className="site-form-wide" items={items} value={ir.itemId ?? null} onChange={(itemId) => set({ itemId })} noneLabel="(no BOQ item)" />
        <TextField label="Location" value={ir.location} onChange={(location) => set({ location })} />
        <TextField label="Qty" inputMode="decimal" value={ir.qty} onChange={(qty) => set({ qty })} />
        <SelectField
          label="Status"
          value={ir.status}
          onChange={(v) => set({ status: v as Ir['status'] })}
          options={optionsOf('ir')}
        />
        <TextField label="Approved on" type="date" value={ir.approvedDate ?? ''} onChange={(v) => set({ approvedDate: v === '' ? null : v })} />
        <TextField label="Remarks" value={ir.remarks} onChange={(remarks) => set({ remarks })} />
      </div>
      <ErrorText text={error} />
    </FormDialog>
  );
}

const LINE_FIELDS: [keyof DimLine, string][] = [
  ['desc', 'Description'],
  ['n', 'No.'],
  ['l', 'Length'],
  ['w', 'Width'],
  ['h', 'Height'],
  ['factor', 'Factor'],
];

export function SheetDialog({
  initial,
  items,
  irs,
  error,
  onClose,
  onSave,
}: {
  initial: Sheet;
  /** The items a sheet may measure (no summary rows). */
  items: ItemRow[];
  irs: Ir[];
  error: string;
  onClose: () => void;
  onSave: (sheet: Sheet) => Promise<void>;
}) {
  const [sheet, setSheet] = useState<Sheet>(() => ({ ...initial, dims: editorLines(initial.dims) }));
  const set = (patch: Partial<Sheet>) => setSheet({ ...sheet, ...patch });
  const setLine = (index: number, key: keyof DimLine, value: string) =>
    set({ dims: sheet.dims.map((d, i) => (i === index ? { ...d, [key]: value } : d)) });
  const unit = items.find((i) => i.id === sheet.itemId)?.unit;
  return (
    <FormDialog
      title={initial.id === null ? 'New measurement sheet' : `Measurement sheet ${initial.no}`}
      onClose={onClose}
      width={820}
      onConfirm={() => onSave(sheet)}
    >
      <div className="site-form">
        <TextField label="Sheet no." value={sheet.no} onChange={(no) => set({ no })} autoFocusFirst />
        <TextField label="Date" type="date" value={sheet.date} onChange={(date) => set({ date })} />
        <BoqItemPicker label="BOQ item" className="site-form-wide" items={items} value={sheet.itemId} onChange={(itemId) => itemId !== null && set({ itemId })} />
        <TextField label="Location" value={sheet.location} onChange={(location) => set({ location })} />
        <SelectField label="Status" value={sheet.status} onChange={(v) => set({ status: v as Sheet['status'] })} options={optionsOf('sheet')} />
        <SelectField
          label="Linked IR"
          value={sheet.irId === null ? '' : String(sheet.irId)}
          onChange={(v) => set({ irId: v === '' ? null : Number(v) })}
          options={[{ value: '', label: '(none)' }, ...irs.map((ir) => ({ value: String(ir.id), label: irChoiceLabel(ir) }))]}
        />
      </div>
      <table className="site-lines" aria-label="Dimension lines">
        <thead>
          <tr>
            {LINE_FIELDS.map(([key, label]) => (
              <th key={key}>{label}</th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {sheet.dims.map((line, i) => (
            <tr key={i}>
              {LINE_FIELDS.map(([key, label]) => (
                <td key={key} className={key === 'desc' ? 'site-line-desc' : undefined}>
                  <input
                    aria-label={`${label} ${i + 1}`}
                    inputMode={key === 'desc' ? undefined : 'decimal'}
                    value={line[key]}
                    spellCheck={false}
                    onChange={(e) => setLine(i, key, e.target.value)}
                  />
                </td>
              ))}
              <td>
                <button type="button" className="btn btn-small" aria-label={`Remove line ${i + 1}`} onClick={() => set({ dims: sheet.dims.filter((_, j) => j !== i) })}>
                  ×
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="btn btn-small" onClick={() => set({ dims: [...sheet.dims, blankLine()] })}>
        + Line
      </button>
      <p className="muted">{quantityNote(unit)}</p>
      <ErrorText text={error} />
    </FormDialog>
  );
}
