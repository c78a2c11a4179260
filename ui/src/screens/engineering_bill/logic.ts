// What the engineering bill window works out itself: whether the settings
// differ from the view, the new rows of its dialogs and the dates line.
import type { DeliverableRow, EngView, StageRow } from '../../api/engineering';

export interface SettingsForm {
  fee: string;
  sub: string;
  appr: string;
}

export const INITIAL_SETTINGS: SettingsForm = { fee: '0', sub: '50', appr: '100' };

export const settingsOf = (view: EngView): SettingsForm => ({ fee: view.fee, sub: view.earnOnSubmissionPct, appr: view.earnOnApprovalPct });

/** True while a field differs from the loaded view (texts compared as typed). */
export function settingsChanged(form: SettingsForm, view: EngView | null): boolean {
  if (!view) return false;
  const loaded = settingsOf(view);
  return form.fee !== loaded.fee || form.sub !== loaded.sub || form.appr !== loaded.appr;
}

export const newStage = (): StageRow => ({
  id: null,
  name: '',
  sharePct: '0',
  boqItemId: null,
  amount: '0.00',
  progressPct: '0',
  earned: '0.00',
  claimedInIpc: false,
  deliverables: [],
});

export const newDeliverable = (stageId: number): DeliverableRow => ({
  id: null,
  stageId,
  name: '',
  weight: '1',
  planned: null,
  submitted: null,
  approved: null,
  earnedOverridePct: null,
  transmittalRef: '',
  status: 'open',
  earnedPct: '0',
});

/** "planned 2024-01-10 · submitted 2024-01-12": the dates the deliverable has. */
export function deliverableDates(d: DeliverableRow): string {
  const parts: string[] = [];
  if (d.planned) parts.push(`planned ${d.planned}`);
  if (d.submitted) parts.push(`submitted ${d.submitted}`);
  if (d.approved) parts.push(`approved ${d.approved}`);
  return parts.join(' · ');
}

/** The stage's status column: claimed, in the BOQ, or nothing yet. */
export function stageStatus(s: StageRow): string {
  if (s.claimedInIpc) return 'claimed';
  return s.boqItemId !== null ? 'in BOQ' : '';
}
