import { describe, expect, it } from 'vitest';
import type { MergeReport } from '../../api/projectFiles';
import { kvxHeaderLine, reportLine } from './ProjectFileDialogs';

describe('project file dialogs', () => {
  it('shows the header with the time cut to minutes', () => {
    const info = { code: 'P1', name: 'Tower', exportedAt: '2026-03-01T08:15:42.25+00:00', exportedBy: 'Ada', appVersion: '0.5.0', items: 12, periods: 3, matchingProject: null };
    expect(kvxHeaderLine(info)).toBe('12 BOQ items, 3 payment applications · exported 2026-03-01 08:15 by Ada (version 0.5.0)');
  });

  it('names the kept rows only when there are some', () => {
    const base: MergeReport = { projectId: 1, inserted: 4, updated: 2, unchanged: 9, lockedSkipped: 0, conflicts: [], warnings: [] };
    const cases: [number, string][] = [
      [0, '4 added, 2 updated, 9 unchanged.'],
      [3, '4 added, 2 updated, 9 unchanged, 3 kept (certified or paid).'],
    ];
    for (const [locked, text] of cases) expect(reportLine({ ...base, lockedSkipped: locked })).toBe(text);
  });
});
