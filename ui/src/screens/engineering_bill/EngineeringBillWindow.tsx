// The engineering services fee bill of the open project: the fee settings,
// the stages with their deliverables and earned values at a cut-off, the
// standard stages, the fee-schedule import and the engineering BOQ bill.
import { Fragment, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { openDialog } from '../../api/bridge';
import { onCommand } from '../../api/bus';
import { unwrapResult } from '../../api/client';
import type { DeliverableRow, EngView, StageRow } from '../../api/engineering';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { labelOf } from '../../components/statusLabels';
import {
  INITIAL_SETTINGS,
  deliverableDates,
  newDeliverable,
  newStage,
  settingsChanged,
  settingsOf,
  stageStatus,
  type SettingsForm,
} from './logic';
import './engineering.css';

export function EngineeringBillWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="engineering services bill" />;
  return <EngineeringBill key={openProjects[0].id} projectId={openProjects[0].id} />;
}

type Deleting = { kind: 'stage' | 'deliverable'; id: number; name: string };

const NOTE =
  'Stage amount = fee × share %. Progress = Σ(weight × earned %) ÷ Σ weight, where a deliverable earns the submission % once submitted and the approval % once approved by the cut-off. ⟲ Engineering in Payment applications claims stage items at their progress.';

function EngineeringBill({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('engineering_bill');
  const [cutoff, setCutoff] = useState(() => localDateText());
  const data = useProjectData<EngView>(projectId, async (id) => unwrapResult(await api.getEng(id, cutoff.trim() ? cutoff : null)));
  const view = data.data;
  const [form, setForm] = useState<SettingsForm>(INITIAL_SETTINGS);
  const [expanded, setExpanded] = useState<Set<number>>(new Set());
  const [stageDialog, setStageDialog] = useState<StageRow | null>(null);
  const [deliverableDialog, setDeliverableDialog] = useState<DeliverableRow | null>(null);
  const [deleting, setDeleting] = useState<Deleting | null>(null);

  useEffect(() => {
    if (view) setForm(settingsOf(view));
  }, [view]);

  // The window's changes run one after another, each with the version the one
  // before left, so a field saved on leaving it and the button clicked next
  // both land.
  const lastChange = useRef<Promise<unknown>>(Promise.resolve());
  const change = (run: Parameters<typeof data.change>[0]) => {
    const next = lastChange.current.then(() => data.change(run));
    lastChange.current = next;
    return next;
  };
  // The settings are saved as a field is left (Tab, Enter or a click
  // elsewhere), as every other field of the application keeps its value.
  const saveSettings = () => {
    if (writable && settingsChanged(form, view)) void change((v) => api.saveEngSettings(projectId, v, form.fee, form.sub, form.appr));
  };
  const settingsKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') saveSettings();
  };

  useEffect(() => {
    void data.reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cutoff]);

  const { reload } = data;
  useEffect(() => onCommand((name) => name === 'refresh' && void reload(), 'engineering_bill'), [reload]);

  const toggle = (id: number) => {
    const next = new Set(expanded);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setExpanded(next);
  };

  const importSchedule = async () => {
    const path = await openDialog({ filters: [{ name: 'Excel workbook', extensions: ['xlsx', 'xls'] }] });
    if (!path) return;
    await change((v) => api.importFeeSchedule(projectId, v, path));
  };

  const stages = view?.stages ?? [];
  const dialogOpen = stageDialog !== null || deliverableDialog !== null;

  return (
    <div className="eng-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Engineering bill">
        <label className="eng-field">
          <span>Fee</span>
          <input className="num" inputMode="decimal" value={form.fee} disabled={!writable} onChange={(e) => setForm({ ...form, fee: e.target.value })} onBlur={saveSettings} onKeyDown={settingsKeys} />
        </label>
        <label className="eng-field">
          <span>Earned on submission %</span>
          <input className="num eng-pct" inputMode="decimal" value={form.sub} disabled={!writable} onChange={(e) => setForm({ ...form, sub: e.target.value })} onBlur={saveSettings} onKeyDown={settingsKeys} />
        </label>
        <label className="eng-field">
          <span>on approval %</span>
          <input className="num eng-pct" inputMode="decimal" value={form.appr} disabled={!writable} onChange={(e) => setForm({ ...form, appr: e.target.value })} onBlur={saveSettings} onKeyDown={settingsKeys} />
        </label>
        {writable && (
          <>
            {settingsChanged(form, view) && (
              <button type="button" className="btn btn-primary" onClick={saveSettings}>
                Save
              </button>
            )}
            <span className="toolbar-separator" aria-hidden="true" />
            {view && stages.length === 0 && (
              <button type="button" className="btn" onClick={() => void change((v) => api.applyStageTemplate(projectId, v))}>
                Standard stages
              </button>
            )}
            <button type="button" className="btn" onClick={() => setStageDialog(newStage())}>
              New stage
            </button>
            <button type="button" className="btn" onClick={() => void importSchedule()}>
              Import fee schedule…
            </button>
            <button
              type="button"
              className="btn"
              title="Create or update the BOQ bill: one item per stage (qty 1, rate = stage amount)"
              onClick={() => void change((v) => api.buildEngBill(projectId, v))}
            >
              {view?.billId != null ? 'Update BOQ bill' : 'Create BOQ bill'}
            </button>
          </>
        )}
        <label className="eng-field eng-cutoff">
          <span>Cut-off</span>
          <input type="date" value={cutoff} onChange={(e) => setCutoff(e.target.value)} />
        </label>
      </div>
      <ErrorText text={dialogOpen ? '' : data.error} />
      {view?.warnings.map((w) => (
        <p key={w} className="eng-warning">
          {w}
        </p>
      ))}
      {view && (
        <div className="eng-scroll">
          <table className="eng-table" aria-label="Stages">
            <thead>
              <tr>
                <th />
                <th>Stage / deliverable</th>
                <th className="num">Share % / weight</th>
                <th>Status</th>
                <th className="num">Earned %</th>
                <th className="num">Amount</th>
                <th className="num">Earned</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {stages.map((s) => {
                const id = s.id!;
                const open = expanded.has(id);
                return (
                  <Fragment key={id}>
                    <tr className="eng-stage" onDoubleClick={writable ? () => setStageDialog(s) : undefined}>
                      <td>
                        <button type="button" className="eng-expander" aria-expanded={open} aria-label={`${open ? 'Collapse' : 'Expand'} ${s.name}`} onClick={() => toggle(id)}>
                          {open ? '▾' : '▸'}
                        </button>
                      </td>
                      <td>
                        <strong>{s.name}</strong> ({s.deliverables.length})
                      </td>
                      <td className="num">{s.sharePct}</td>
                      <td>{stageStatus(s)}</td>
                      <td className="num">{s.progressPct}</td>
                      <td className="num">{formatMoney(s.amount)}</td>
                      <td className="num">{formatMoney(s.earned)}</td>
                      <td className="eng-actions">
                        {writable && (
                          <>
                            <button
                              type="button"
                              className="btn btn-small"
                              onClick={() => {
                                setExpanded(new Set(expanded).add(id));
                                setDeliverableDialog(newDeliverable(id));
                              }}
                            >
                              + Deliverable
                            </button>
                            <button type="button" className="btn btn-small" onClick={() => setDeleting({ kind: 'stage', id, name: s.name })}>
                              Delete
                            </button>
                          </>
                        )}
                      </td>
                    </tr>
                    {open &&
                      s.deliverables.map((d) => (
                        <tr key={`d${d.id}`} className="eng-deliverable" onDoubleClick={writable ? () => setDeliverableDialog(d) : undefined}>
                          <td />
                          <td>
                            {d.name} {d.transmittalRef && <small className="muted">{d.transmittalRef}</small>}
                          </td>
                          <td className="num">{d.weight}</td>
                          <td>
                            <span className={`eng-status eng-status-${d.status}`}>{labelOf('deliverable', d.status)}</span>
                          </td>
                          <td className="num">{d.earnedPct}</td>
                          <td colSpan={2} className="muted">
                            {deliverableDates(d)}
                          </td>
                          <td className="eng-actions">
                            {writable && (
                              <button type="button" className="btn btn-small" onClick={() => setDeleting({ kind: 'deliverable', id: d.id!, name: d.name })}>
                                Delete
                              </button>
                            )}
                          </td>
                        </tr>
                      ))}
                  </Fragment>
                );
              })}
              {stages.length > 0 && (
                <tr className="eng-total">
                  <td />
                  <td>Total</td>
                  <td className="num">{view.totalShare}</td>
                  <td />
                  <td />
                  <td className="num">{formatMoney(view.totalAmount)}</td>
                  <td className="num">{formatMoney(view.totalEarned)}</td>
                  <td />
                </tr>
              )}
            </tbody>
          </table>
          {stages.length === 0 && <p className="window-note">No stages yet. Set the fee, then add the standard stages or import a fee schedule.</p>}
        </div>
      )}
      <p className="muted eng-note">{NOTE}</p>
      {stageDialog && (
        <StageDialog
          initial={stageDialog}
          error={data.error}
          onClose={() => setStageDialog(null)}
          onSave={async (stage) => {
            if (await change((v) => api.saveStage(projectId, v, stage))) setStageDialog(null);
          }}
        />
      )}
      {deliverableDialog && (
        <DeliverableDialog
          initial={deliverableDialog}
          error={data.error}
          onClose={() => setDeliverableDialog(null)}
          onSave={async (d) => {
            if (await change((v) => api.saveDeliverable(v, d))) setDeliverableDialog(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDelete
          title={`Delete ${deleting.kind}`}
          message={`Delete ${deleting.name}?`}
          onClose={() => setDeleting(null)}
          onConfirm={() =>
            void change((v) => (deleting.kind === 'stage' ? api.deleteStage(deleting.id, v) : api.deleteDeliverable(deleting.id, v)))
          }
        />
      )}
    </div>
  );
}

function StageDialog({ initial, error, onClose, onSave }: { initial: StageRow; error: string; onClose: () => void; onSave: (s: StageRow) => Promise<void> }) {
  const [stage, setStage] = useState(initial);
  return (
    <FormDialog title={initial.id === null ? 'New stage' : 'Edit stage'} onClose={onClose} onConfirm={() => onSave(stage)}>
      <TextField label="Stage" value={stage.name} autoFocusFirst onChange={(name) => setStage({ ...stage, name })} />
      <TextField label="Share %" value={stage.sharePct} inputMode="decimal" onChange={(sharePct) => setStage({ ...stage, sharePct })} />
      <ErrorText text={error} />
    </FormDialog>
  );
}

function DeliverableDialog({
  initial,
  error,
  onClose,
  onSave,
}: {
  initial: DeliverableRow;
  error: string;
  onClose: () => void;
  onSave: (d: DeliverableRow) => Promise<void>;
}) {
  const [d, setD] = useState(initial);
  const date = (key: 'planned' | 'submitted' | 'approved', label: string) => (
    <TextField label={label} type="date" value={d[key] ?? ''} onChange={(v) => setD({ ...d, [key]: v ? v : null })} />
  );
  return (
    <FormDialog title={initial.id === null ? 'New deliverable' : 'Edit deliverable'} onClose={onClose} onConfirm={() => onSave(d)}>
      <TextField label="Deliverable" value={d.name} autoFocusFirst onChange={(name) => setD({ ...d, name })} />
      <TextField label="Weight" value={d.weight} inputMode="decimal" onChange={(weight) => setD({ ...d, weight })} />
      {date('planned', 'Planned')}
      {date('submitted', 'Submitted')}
      {date('approved', 'Approved')}
      <TextField
        label="Earned % (override)"
        value={d.earnedOverridePct ?? ''}
        inputMode="decimal"
        hint="Leave blank to follow the submission / approval rule."
        onChange={(v) => setD({ ...d, earnedOverridePct: v.trim() ? v : null })}
      />
      <TextField label="Transmittal ref." value={d.transmittalRef} onChange={(transmittalRef) => setD({ ...d, transmittalRef })} />
      <ErrorText text={error} />
    </FormDialog>
  );
}
