// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { labelOf, optionsOf, type LabelKind } from './statusLabels';

describe('labels of stored keys', () => {
  it.each([
    ['period', 'draft', 'Draft (IPA)'],
    ['period', 'certified', 'Certified'],
    ['ir', 'approved', 'Approved'],
    ['sheet', 'draft', 'Draft'],
    ['expense', 'rejected', 'Rejected'],
    ['variation', 'pending', 'Pending'],
    ['subcontractCertificate', 'draft', 'Draft'],
    ['deliverable', 'late', 'Late'],
    ['notice', 'acknowledged', 'Acknowledged'],
    ['quotePackage', 'awarded', 'Awarded'],
    ['issue', 'assigned', 'Assigned'],
    ['issueKind', 'bond', 'Bond'],
    ['issueKind', 'sum', 'PS / PC sum'],
    ['auditSeverity', 'high', 'High'],
    ['agendaKind', 'ipc', 'IPC'],
    ['taskType', 'task', 'Task'],
  ] as [LabelKind, string, string][])('shows the %s key %j as %j', (kind, key, label) => {
    expect(labelOf(kind, key)).toBe(label);
  });

  it.each([
    ['period', 'Draft'],
    ['variation', 'toString'],
    ['issue', ''],
  ] as [LabelKind, string][])('shows a %s key it does not list, %j, as it is', (kind, key) => {
    expect(labelOf(kind, key)).toBe(key);
  });

  it('shows no key as nothing', () => {
    expect(labelOf('period', null)).toBe('');
    expect(labelOf('period', undefined)).toBe('');
  });

  it('offers the keys of a kind in their order with their labels', () => {
    expect(optionsOf('expense')).toEqual([
      { value: 'draft', label: 'Draft' },
      { value: 'approved', label: 'Approved' },
      { value: 'paid', label: 'Paid' },
      { value: 'rejected', label: 'Rejected' },
    ]);
  });
});
