import { useId, useState } from 'react';
import type { BillInput, IdRuleDto } from '../../api/boq';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { BASIS_LABELS, BILL_KINDS } from '../../subsystems/boq/boqLabels';
import { defaultRule, ruleExample } from '../../subsystems/boq/billLogic';

function NumberField({ label, value, min, max, onChange }: { label: string; value: number; min: number; max?: number; onChange: (v: number) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="number"
        min={min}
        max={max}
        value={value}
        onChange={(e) => {
          // A field left empty counts as 0.
          const n = e.target.value === '' ? 0 : Math.trunc(Number(e.target.value));
          onChange(Number.isFinite(n) ? n : 0);
        }}
      />
    </div>
  );
}

/** The bill dialog: a working copy of the bill with its numbering rule; closes only when the save worked. */
export function BillDialog({
  title,
  initial,
  error,
  onSave,
  onClose,
}: {
  title: string;
  initial: BillInput;
  error: string;
  onSave: (bill: BillInput) => Promise<boolean>;
  onClose: () => void;
}) {
  const [bill, setBill] = useState<BillInput>(initial);
  const set = (change: Partial<BillInput>) => setBill((b) => ({ ...b, ...change }));
  const setRule = (change: Partial<IdRuleDto>) => setBill((b) => (b.rule ? { ...b, rule: { ...b.rule, ...change } } : b));
  const save = async () => {
    if (await onSave(bill)) onClose();
  };
  return (
    <FormDialog title={title} onClose={onClose} width={600} onConfirm={save}>
      {(submit) => (
        <>
          <form
            className="form-grid"
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <TextField label="Bill no." value={bill.no} onChange={(no) => set({ no })} autoFocusFirst />
            <TextField label="Name" value={bill.name} onChange={(name) => set({ name })} />
            <SelectField label="Kind" value={bill.kind} onChange={(kind) => set({ kind })} options={BILL_KINDS.map(([value, label]) => ({ value, label }))} />
            <SelectField
              label="Valuation basis (default for its items)"
              value={bill.pay ?? ''}
              onChange={(v) => set({ pay: v === '' ? null : v })}
              options={[{ value: '', label: 'From the contract type' }, ...BASIS_LABELS.map(([value, label]) => ({ value, label }))]}
            />
            <TextField
              label="Method of measurement"
              placeholder="e.g. POMI, CESMM4, NRM2"
              value={bill.methodOfMeasurement}
              onChange={(methodOfMeasurement) => set({ methodOfMeasurement })}
            />
            <TextField label="Notes" value={bill.notes} onChange={(notes) => set({ notes })} />
            <fieldset className="form-wide bill-rule">
              <legend>BOQ ID numbering rule</legend>
              <CheckField label="Use a rule for this bill" checked={bill.rule !== null} onChange={(on) => set({ rule: on ? defaultRule(bill.no) : null })} />
              {bill.rule && (
                <>
                  <div className="bill-rule-fields">
                    <TextField label="Prefix" value={bill.rule.prefix} onChange={(prefix) => setRule({ prefix })} />
                    <TextField label="Separator" maxLength={3} value={bill.rule.separator} onChange={(separator) => setRule({ separator })} />
                    <NumberField label="Digits" min={1} max={6} value={bill.rule.digits} onChange={(digits) => setRule({ digits })} />
                    <NumberField label="Start" min={0} value={bill.rule.start} onChange={(start) => setRule({ start })} />
                    <NumberField label="Step" min={1} value={bill.rule.step} onChange={(step) => setRule({ step })} />
                  </div>
                  <p className="muted bill-rule-example">{ruleExample(bill.rule)}</p>
                </>
              )}
            </fieldset>
            <button type="submit" hidden />
          </form>
          <ErrorText text={error} />
        </>
      )}
    </FormDialog>
  );
}
