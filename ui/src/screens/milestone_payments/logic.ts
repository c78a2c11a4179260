// The milestones window's proposals and the milestone as its dialog sends it.
import type { Milestone } from '../../api/change';

/** A new milestone, numbered "M" and the count of listed milestones plus one. */
export function newMilestone(listed: number): Milestone {
  return { id: null, no: `M${listed + 1}`, description: '', itemId: null, plannedDate: null, achievedDate: null, evidence: '', evidenceRef: '', value: null, claimed: null, certified: null };
}

/** A date field's text as sent: blank is null. */
export function dateOrNull(text: string | null): string | null {
  const t = (text ?? '').trim();
  return t ? t : null;
}
