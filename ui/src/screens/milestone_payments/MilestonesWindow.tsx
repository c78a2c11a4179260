// The milestones of the open project: each with its linked BOQ item, planned
// and achieved dates and evidence, the item's value and its applied and
// certified quantities in the latest application, and the Claim and Certify
// actions that put the item's full quantity into an application.
import { useEffect, useState } from 'react';
import { onCommand } from '../../api/bus';
import type { Milestone } from '../../api/change';
import { unwrapResult } from '../../api/client';
import { callConfirming } from '../../api/confirm';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { NeedsProject } from '../../components/NeedsProject';
import { TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import type { ItemRow } from '../../api/boq';
import { useBoqChoices } from '../../app/useBoqItems';
import { dateOrNull, newMilestone } from './logic';
import '../../styles/change.css';

export function MilestonesWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="milestones" />;
  return <MilestonesScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

type Dialogs = { kind: 'edit'; milestone: Milestone } | { kind: 'delete'; milestone: Milestone } | null;

function MilestonesScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('milestone_payments');
  const data = useProjectData<Milestone[]>(projectId, async (id) => unwrapResult(await api.listMilestones(id)));
  const { items } = useBoqChoices('milestone_payments', projectId, true);
  const [dialog, setDialog] = useState<Dialogs>(null);
  const { reload } = data;
  useEffect(() => onCommand((name) => name === 'refresh' && void reload(), 'milestone_payments'), [reload]);

  const rows = data.data ?? [];
  const refOf = (id: number | null) => (id === null ? '' : (items.find((i) => i.id === id)?.ref ?? ''));
  const claim = (m: Milestone, which: 'sub' | 'appr') =>
    void data.change((v) => callConfirming((confirm) => api.claimMilestone(m.id!, v, which, confirm)));
  const close = () => setDialog(null);

  return (
    <div className="change-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Milestones">
        {writable && (
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'edit', milestone: newMilestone(rows.length) })}>
            New milestone
          </button>
        )}
      </div>
      <ErrorText text={dialog ? '' : data.error} />
      <table className="change-table" aria-label="Milestones">
        <thead>
          <tr>
            <th>No.</th>
            <th>Description</th>
            <th>Item</th>
            <th>Planned</th>
            <th>Achieved</th>
            <th>Evidence</th>
            <th>Evidence ref.</th>
            <th className="num">Value</th>
            <th className="num">Claimed</th>
            <th className="num">Certified</th>
            {writable && <th />}
          </tr>
        </thead>
        <tbody>
          {rows.map((m) => (
            <tr key={m.id}>
              <td>{m.no}</td>
              <td>{m.description}</td>
              <td>{refOf(m.itemId ?? null)}</td>
              <td>{m.plannedDate ?? ''}</td>
              <td>{m.achievedDate ?? ''}</td>
              <td>{m.evidence}</td>
              <td>{m.evidenceRef}</td>
              <td className="num">{formatMoney(m.value)}</td>
              <td className="num">{m.claimed ?? ''}</td>
              <td className="num">{m.certified ?? ''}</td>
              {writable && (
                <td>
                  {m.itemId !== null && (
                    <>
                      <button type="button" className="btn btn-small" onClick={() => claim(m, 'sub')}>
                        Claim
                      </button>
                      <button type="button" className="btn btn-small" onClick={() => claim(m, 'appr')}>
                        Certify
                      </button>
                    </>
                  )}
                  <button type="button" className="btn btn-small" onClick={() => setDialog({ kind: 'edit', milestone: m })}>
                    Edit
                  </button>
                  <button type="button" className="btn btn-small" onClick={() => setDialog({ kind: 'delete', milestone: m })}>
                    Delete
                  </button>
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
      {data.data && rows.length === 0 && <p className="window-note">No milestones yet.</p>}
      {dialog?.kind === 'edit' && (
        <MilestoneDialog
          initial={dialog.milestone}
          items={items}
          error={data.error}
          onClose={close}
          onSave={async (m) => {
            if (await data.change((v) => api.saveMilestone(projectId, v, m))) close();
          }}
        />
      )}
      {dialog?.kind === 'delete' && (
        <ConfirmDelete
          title="Delete milestone"
          message={`Delete ${dialog.milestone.no}?`}
          onClose={close}
          onConfirm={() => void data.change((v) => api.deleteMilestone(dialog.milestone.id!, v))}
        />
      )}
    </div>
  );
}

function MilestoneDialog({
  initial,
  items,
  error,
  onClose,
  onSave,
}: {
  initial: Milestone;
  items: ItemRow[];
  error: string;
  onClose: () => void;
  onSave: (m: Milestone) => Promise<void>;
}) {
  const [m, setM] = useState(initial);
  const set = <K extends keyof Milestone>(key: K, value: Milestone[K]) => setM({ ...m, [key]: value });
  const save = () => onSave({ ...m, plannedDate: dateOrNull(m.plannedDate ?? null), achievedDate: dateOrNull(m.achievedDate ?? null) });
  return (
    <FormDialog title={initial.id === null ? 'New milestone' : `Milestone ${initial.no}`} onClose={onClose} width={560} onConfirm={save}>
      <div className="change-form">
        <TextField label="No." value={m.no} onChange={(v) => set('no', v)} autoFocusFirst />
        <TextField label="Description" value={m.description} onChange={(v) => set('description', v)} />
        <BoqItemPicker label="BOQ item" items={items} value={m.itemId ?? null} onChange={(id) => set('itemId', id)} noneLabel="—" />
        <TextField label="Planned date" type="date" value={m.plannedDate ?? ''} onChange={(v) => set('plannedDate', v)} />
        <TextField label="Achieved date" type="date" value={m.achievedDate ?? ''} onChange={(v) => set('achievedDate', v)} />
        <TextField label="Evidence" value={m.evidence} onChange={(v) => set('evidence', v)} />
        <TextField label="Evidence ref." value={m.evidenceRef} onChange={(v) => set('evidenceRef', v)} />
      </div>
      <ErrorText text={error} />
    </FormDialog>
  );
}
