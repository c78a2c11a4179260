// The "Assign codes" dialog: a code type (or a new project type), one of its
// values (or a new one), assigned to or cleared from the selected items in
// one change.
import { useCallback, useEffect, useState } from 'react';
import type { CodeType } from '../../api/boq';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { BusyButton } from '../../components/BusyButton';
import { counted } from '../../components/counted';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { useAction } from '../../components/useAction';

export interface AssignCodesProps {
  projectId: number;
  selectedCount: number;
  /** Sends the assignment (the value id, or null to clear) for every selected item; answers whether it worked. */
  onAssign: (typeId: number, valueId: number | null) => Promise<boolean>;
  onClose: () => void;
}

export function AssignCodesDialog({ projectId, selectedCount, onAssign, onClose }: AssignCodesProps) {
  const [types, setTypes] = useState<CodeType[]>([]);
  const [typeId, setTypeId] = useState<number | null>(null);
  const [valueId, setValueId] = useState<number | null>(null);
  const [newType, setNewType] = useState('');
  const [code, setCode] = useState('');
  const [description, setDescription] = useState('');
  const [error, setError] = useState('');
  const { busy, run } = useAction();

  /** Lists the types again; answers them (empty on failure, which is shown). */
  const reload = useCallback(async (): Promise<CodeType[] | null> => {
    try {
      const list = unwrapResult(await api.listCodeTypes(projectId));
      setTypes(list);
      return list;
    } catch (e) {
      setError(errorText(e));
      return null;
    }
  }, [projectId]);

  useEffect(() => {
    void reload().then((list) => {
      if (list && list.length > 0) setTypeId((t) => t ?? list[0].id);
    });
  }, [reload]);

  const type = types.find((t) => t.id === typeId) ?? null;

  const step = (call: () => Promise<void>) =>
    run(async () => {
      setError('');
      try {
        await call();
      } catch (e) {
        setError(errorText(e));
      }
    });

  const addType = () =>
    step(async () => {
      const id = unwrapResult(await api.addCodeType(projectId, newType));
      setNewType('');
      setTypeId(id);
      setValueId(null);
      await reload();
    });

  const addValue = () =>
    step(async () => {
      if (!type) return;
      const id = unwrapResult(await api.addCodeValue(type.id, null, code, description));
      setCode('');
      setDescription('');
      await reload();
      setValueId(id);
    });

  const assign = (value: number | null) =>
    step(async () => {
      if (!type) return;
      await onAssign(type.id, value);
    });

  const hasSelection = selectedCount > 0;
  return (
    <Dialog
      title="Assign codes"
      onClose={onClose}
      width={560}
      actions={
        <>
          <button type="button" className="btn boq-action-left" onClick={onClose}>
            Close
          </button>
          <BusyButton busy={busy} disabled={!type || !hasSelection} onClick={() => void assign(null)}>
            Clear code
          </BusyButton>
          <BusyButton primary busy={busy} disabled={!type || valueId === null || !hasSelection} onClick={() => void assign(valueId)}>
            Assign to {counted(selectedCount, 'item')}
          </BusyButton>
        </>
      }
    >
      <div className="field">
        <label htmlFor="boq-assign-type">Code type</label>
        <select
          id="boq-assign-type"
          value={typeId ?? ''}
          onChange={(e) => {
            setTypeId(e.target.value === '' ? null : Number(e.target.value));
            setValueId(null);
          }}
        >
          {types.length === 0 && <option value="">(no code types)</option>}
          {types.map((t) => (
            <option key={t.id} value={t.id}>
              {t.name}
              {t.projectId === null ? ' (global)' : ''}
            </option>
          ))}
        </select>
      </div>
      <div className="boq-inline-add">
        <input aria-label="New code type" placeholder="e.g. Zone" value={newType} onChange={(e) => setNewType(e.target.value)} />
        <button type="button" className="btn" disabled={busy || !newType.trim()} onClick={() => void addType()}>
          Add
        </button>
      </div>
      <div className="field">
        <label htmlFor="boq-assign-value">Value</label>
        <select id="boq-assign-value" size={6} value={valueId === null ? '' : String(valueId)} onChange={(e) => setValueId(e.target.value === '' ? null : Number(e.target.value))}>
          {(type?.values ?? []).map((v) => (
            <option key={v.id} value={v.id}>
              {v.code} — {v.description}
            </option>
          ))}
        </select>
      </div>
      <div className="boq-inline-add">
        <input aria-label="New value code" placeholder="New value code" value={code} onChange={(e) => setCode(e.target.value)} />
        <input aria-label="Description" placeholder="Description" value={description} onChange={(e) => setDescription(e.target.value)} />
        <button type="button" className="btn" disabled={busy || !type || !code.trim()} onClick={() => void addValue()}>
          Create
        </button>
      </div>
      <ErrorText text={error} />
    </Dialog>
  );
}
