import { describe, expect, it } from 'vitest';
import type { EngView } from '../../api/engineering';
import { deliverableDates, newDeliverable, newStage, settingsChanged, stageStatus } from './logic';

const view = { fee: '1000.00', earnOnSubmissionPct: '50', earnOnApprovalPct: '100' } as EngView;

describe('the engineering bill window logic', () => {
  it('shows Save only while a settings field differs from the view', () => {
    expect(settingsChanged({ fee: '1000.00', sub: '50', appr: '100' }, view)).toBe(false);
    expect(settingsChanged({ fee: '1000', sub: '50', appr: '100' }, view)).toBe(true);
    expect(settingsChanged({ fee: '1000.00', sub: '50', appr: '90' }, view)).toBe(true);
    expect(settingsChanged({ fee: '5', sub: '5', appr: '5' }, null)).toBe(false);
  });

  it('joins the dates a deliverable has and names the stage status', () => {
    const d = { ...newDeliverable(3), planned: '2024-01-10', approved: '2024-02-01' };
    expect(deliverableDates(d)).toBe('planned 2024-01-10 · approved 2024-02-01');
    expect(deliverableDates(newDeliverable(3))).toBe('');
    expect(stageStatus(newStage())).toBe('');
    expect(stageStatus({ ...newStage(), boqItemId: 9 })).toBe('in BOQ');
    expect(stageStatus({ ...newStage(), boqItemId: 9, claimedInIpc: true })).toBe('claimed');
  });
});
