// The labels of stored keys: one map per kind of key, keyed by the text the
// core stores and sends. Every table, form and choice that shows such a key
// shows it through here; a key a map lacks is shown as it is.

const LABELS = {
  /** Payment applications (IPA / IPC). */
  period: { draft: 'Draft (IPA)', submitted: 'Submitted', certified: 'Certified', paid: 'Paid' },
  /** Inspection requests. */
  ir: { submitted: 'Submitted', approved: 'Approved', rejected: 'Rejected' },
  /** Measurement sheets. */
  sheet: { draft: 'Draft', submitted: 'Submitted', approved: 'Approved', rejected: 'Rejected' },
  /** Expenses (actual cost). */
  expense: { draft: 'Draft', approved: 'Approved', paid: 'Paid', rejected: 'Rejected' },
  /** Variations. */
  variation: { draft: 'Draft', pending: 'Pending', approved: 'Approved', rejected: 'Rejected' },
  /** Subcontracts. */
  subcontract: { active: 'Active', closed: 'Closed' },
  /** Subcontract certificates. */
  subcontractCertificate: { draft: 'Draft', submitted: 'Submitted', certified: 'Certified', paid: 'Paid' },
  /** Engineering deliverables, as judged at the cut-off. */
  deliverable: { open: 'Open', late: 'Late', submitted: 'Submitted', approved: 'Approved' },
  /** Contractual notices. */
  notice: { draft: 'Draft', sent: 'Sent', acknowledged: 'Acknowledged', closed: 'Closed' },
  /** Quotation packages. */
  quotePackage: { open: 'Open', awarded: 'Awarded', closed: 'Closed' },
  /** Issues raised by the threshold checks: their handling state. */
  issue: { open: 'Open', assigned: 'Assigned', resolved: 'Resolved', closed: 'Closed' },
  /** Issues: the check family that raised them. */
  issueKind: {
    performance: 'Performance',
    variation: 'Variation',
    notice: 'Notice',
    claim: 'Claim',
    bond: 'Bond',
    sum: 'PS / PC sum',
    payment: 'Payment',
    subcontract: 'Subcontract',
  },
  /** Commercial audit findings. */
  auditSeverity: { high: 'High', medium: 'Medium', low: 'Low', info: 'Info' },
  /** QS calendar entries: a task or the date it was drawn from. */
  agendaKind: { task: 'Task', ipa: 'IPA', ipc: 'IPC', payment: 'Payment', notice: 'Notice' },
  /** QS calendar tasks. */
  taskType: { task: 'Task', meeting: 'Meeting', submission: 'Submission', payment: 'Payment', other: 'Other' },
} as const satisfies Record<string, Record<string, string>>;

export type LabelKind = keyof typeof LABELS;

/** The label of a stored key of one kind; a key the kind does not list as it is. */
export function labelOf(kind: LabelKind, key: string | null | undefined): string {
  if (key === null || key === undefined) return '';
  const labels: Record<string, string> = LABELS[kind];
  return Object.hasOwn(labels, key) ? labels[key] : key;
}

/** The keys of one kind with their labels, in the map's order, as a choice offers them. */
export function optionsOf(kind: LabelKind): { value: string; label: string }[] {
  return Object.entries(LABELS[kind]).map(([value, label]) => ({ value, label }));
}
