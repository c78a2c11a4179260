// The provisional and prime-cost sums of the open project at a cut-off: the
// allowance, instructed, balance, certified and adjustment of each sum with its
// check flag, and below them the instructions issued against the sums.
import { useEffect, useRef, useState } from 'react';
import { onCommand } from '../../api/bus';
import type { Instruction, SumRow } from '../../api/change';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { NeedsProject } from '../../components/NeedsProject';
import { SelectField, TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { instructionInput, newInstruction, sumLabel } from './logic';
import '../../styles/change.css';

export function PsSumsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="provisional and prime-cost sums" />;
  return <PsSumsScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

interface SumsData {
  sums: SumRow[];
  instructions: Instruction[];
}

const MONEY_COLUMNS: [keyof SumRow, string][] = [
  ['allowance', 'Allowance'],
  ['instructed', 'Instructed'],
  ['balance', 'Balance'],
  ['certified', 'Certified'],
  ['adjustment', 'Adjustment'],
];

type Dialogs = { kind: 'edit'; instruction: Instruction } | { kind: 'delete'; instruction: Instruction } | null;

function PsSumsScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('ps_sums');
  const [cutoff, setCutoff] = useState(() => localDateText());
  const [dialog, setDialog] = useState<Dialogs>(null);
  const data = useProjectData<SumsData>(projectId, async (id) => {
    const [sums, instructions] = await Promise.all([api.listSums(id, cutoff.trim() ? cutoff.trim() : null), api.listInstructions(id)]);
    return { sums: unwrapResult(sums), instructions: unwrapResult(instructions) };
  });

  const { reload } = data;
  const opened = useRef(false);
  useEffect(() => {
    // The first load is the data hook's own.
    if (!opened.current) {
      opened.current = true;
      return;
    }
    void reload();
  }, [cutoff, reload]);
  useEffect(() => onCommand((name) => name === 'refresh' && void reload(), 'ps_sums'), [reload]);

  const sums = data.data?.sums ?? [];
  const instructions = data.data?.instructions ?? [];
  const refOf = (itemId: number) => sums.find((s) => s.itemId === itemId)?.ref ?? '';
  const close = () => setDialog(null);

  return (
    <div className="change-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Sums">
        <label className="change-cutoff">
          <span>Cut-off</span>
          <input type="date" value={cutoff} onChange={(e) => setCutoff(e.target.value)} />
        </label>
        {writable && (
          <button type="button" className="btn btn-primary" disabled={sums.length === 0} onClick={() => setDialog({ kind: 'edit', instruction: newInstruction(sums, localDateText()) })}>
            New instruction
          </button>
        )}
      </div>
      <ErrorText text={dialog ? '' : data.error} />
      <table className="change-table" aria-label="Sums">
        <thead>
          <tr>
            <th>Item</th>
            <th>Description</th>
            <th>Bill</th>
            <th>Kind</th>
            {MONEY_COLUMNS.map(([key, label]) => (
              <th key={key} className="num">
                {label}
              </th>
            ))}
            <th>Check</th>
            <th className="num">Instructions</th>
          </tr>
        </thead>
        <tbody>
          {sums.map((s) => (
            <tr key={s.itemId}>
              <td>{s.ref}</td>
              <td>{s.description}</td>
              <td>{s.bill}</td>
              <td>{s.kind.toUpperCase()}</td>
              {MONEY_COLUMNS.map(([key]) => (
                <td key={key} className="num">
                  {formatMoney(String(s[key]))}
                </td>
              ))}
              <td>
                {s.check && (
                  <span className="check-flag" role="img" aria-label="Check" title="Instructed exceeds the allowance, or certified exceeds instructed">
                    ⚠
                  </span>
                )}
              </td>
              <td className="num">{s.instructions}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {data.data && sums.length === 0 && <p className="window-note">No provisional or prime-cost sums in the BOQ.</p>}
      <h2 className="change-section-title">Instructions</h2>
      <table className="change-table" aria-label="Instructions">
        <thead>
          <tr>
            <th>Ref.</th>
            <th>Date</th>
            <th>Item</th>
            <th>Description</th>
            <th className="num">Amount</th>
            {writable && <th />}
          </tr>
        </thead>
        <tbody>
          {instructions.map((i) => (
            <tr key={i.id}>
              <td>{i.ref}</td>
              <td>{i.date}</td>
              <td>{refOf(i.itemId)}</td>
              <td>{i.description}</td>
              <td className="num">{formatMoney(i.amount)}</td>
              {writable && (
                <td>
                  <button type="button" className="btn btn-small" onClick={() => setDialog({ kind: 'edit', instruction: i })}>
                    Edit
                  </button>
                  <button type="button" className="btn btn-small" onClick={() => setDialog({ kind: 'delete', instruction: i })}>
                    Delete
                  </button>
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
      {data.data && instructions.length === 0 && <p className="window-note">No instructions yet.</p>}
      {dialog?.kind === 'edit' && (
        <InstructionDialog
          initial={dialog.instruction}
          sums={sums}
          error={data.error}
          onClose={close}
          onSave={async (instruction) => {
            if (await data.change((v) => api.saveInstruction(projectId, v, instructionInput(instruction)))) close();
          }}
        />
      )}
      {dialog?.kind === 'delete' && dialog.instruction.id !== null && (
        <ConfirmDelete
          title="Delete instruction"
          message={`Delete ${dialog.instruction.ref}?`}
          onClose={close}
          onConfirm={() => void data.change((v) => api.deleteInstruction(dialog.instruction.id!, v))}
        />
      )}
    </div>
  );
}

function InstructionDialog({
  initial,
  sums,
  error,
  onClose,
  onSave,
}: {
  initial: Instruction;
  sums: SumRow[];
  error: string;
  onClose: () => void;
  onSave: (instruction: Instruction) => Promise<void>;
}) {
  const [ins, setIns] = useState(initial);
  const set = <K extends keyof Instruction>(key: K, value: Instruction[K]) => setIns({ ...ins, [key]: value });
  const save = async () => {
    await onSave(ins);
  };
  return (
    <FormDialog title={initial.id === null ? 'New instruction' : `Instruction ${initial.ref}`} onClose={onClose} width={520} onConfirm={save}>
      <div className="change-form">
        <SelectField
          label="Item"
          value={String(ins.itemId)}
          options={sums.map((s) => ({ value: String(s.itemId), label: sumLabel(s) }))}
          onChange={(v) => set('itemId', Number(v))}
          data-autofocus
        />
        <TextField label="Reference" value={ins.ref} onChange={(v) => set('ref', v)} />
        <TextField label="Date" type="date" value={ins.date} onChange={(v) => set('date', v)} />
        <TextField label="Amount" inputMode="decimal" value={ins.amount} onChange={(v) => set('amount', v)} />
        <TextField label="Description" value={ins.description} onChange={(v) => set('description', v)} />
      </div>
      <ErrorText text={error} />
    </FormDialog>
  );
}
