// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { IssueRow } from '../../api/control';
import { dayNumber, dtoOf, formDiffers, formOf, refreshMessage, visibleIssues } from './logic';

const loaded = { cpi: '0.95', spi: '0.9', voAge: 60, noticeDays: 28 };

describe('the thresholds form', () => {
  it('sends the day inputs as whole numbers, anything else as 0', () => {
    expect([' 45 ', '-3', '4.5', 'abc', '', '1e3'].map(dayNumber)).toEqual([45, -3, 0, 0, 0, 0]);
    expect(dtoOf({ cpi: ' 1.0 ', spi: '0.9', voAge: 'x', noticeDays: '7' })).toEqual({ cpi: ' 1.0 ', spi: '0.9', voAge: 0, noticeDays: 7 });
  });

  it('differs from the loaded values only by what it would send', () => {
    expect(formDiffers(formOf(loaded), loaded)).toBe(false);
    expect(formDiffers({ ...formOf(loaded), voAge: '060' }, loaded)).toBe(false);
    expect(formDiffers({ ...formOf(loaded), cpi: '0.950' }, loaded)).toBe(true);
    expect(formDiffers({ ...formOf(loaded), noticeDays: '' }, loaded)).toBe(true);
  });
});

describe('the issue list', () => {
  const issue = (id: number, status: IssueRow['status']): IssueRow => ({
    id, key: `k${id}`, kind: 'payment', level: 'warn', title: '', detail: '', status, assigneeId: null, assignee: null, note: '', createdAt: '', closedAt: null,
  });
  it('hides resolved and closed issues unless asked', () => {
    const rows = [issue(1, 'open'), issue(2, 'resolved'), issue(3, 'assigned'), issue(4, 'closed')];
    expect(visibleIssues(rows, false).map((r) => r.id)).toEqual([1, 3]);
    expect(visibleIssues(rows, true)).toHaveLength(4);
  });
  it('says how many issues a check raised', () => {
    expect(refreshMessage(0)).toBe('No new issues.');
    expect(refreshMessage(3)).toBe('3 new issue(s).');
  });
});
