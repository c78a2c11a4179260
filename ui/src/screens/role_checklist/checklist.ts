// The routine tasks of each role: what, when and where in Korvata.
export interface ChecklistTask {
  task: string;
  when: string;
  where: string;
  /** What `where` names: the window the task is done in, or the menu command that opens its dialog. */
  opens: { window: string } | { command: string };
}

export interface ChecklistRole {
  key: string;
  label: string;
  tasks: ChecklistTask[];
}

const t = (task: string, when: string, where: string, opens: string): ChecklistTask => ({
  task,
  when,
  where,
  opens: opens.startsWith(':') ? { command: opens.slice(1) } : { window: opens },
});

export const CHECKLIST: ChecklistRole[] = [
  {
    key: 'admin',
    label: 'Administrator',
    tasks: [
      t('Review users, roles and project membership', 'monthly', 'Admin → Users', 'users'),
      t('Check that automatic backups are being written', 'weekly', 'File → Restore from backup', ':restore'),
      t('Back up projects to the shared drive', 'monthly', 'File → Back up projects', ':projectBackup'),
      t('Check for updates', 'monthly', 'Help → Check for updates', ':checkUpdates'),
    ],
  },
  {
    key: 'estimator',
    label: 'Estimator (pre-contract)',
    tasks: [
      t('Price the BOQ and record rates in the rate library', 'each tender', 'Tools → BOQ pricing', 'boq_pricing'),
      t('Compare supplier quotations', 'each tender', 'Tools → Quotation comparison', 'quotations'),
      t('Build rate analyses for key items', 'each tender', 'Tools → Rate analysis', 'rate_analysis'),
      t('Adjudicate tenders and normalise prices', 'each tender', 'Tools → Tender adjudication', 'tender'),
    ],
  },
  {
    key: 'commercial',
    label: 'Commercial / contracts manager',
    tasks: [
      t('Review the cost dashboard and its alerts', 'weekly', 'Cost dashboard', 'dashboard'),
      t('Issue notices before their time-bar', 'as events occur', 'Registers → Notices', 'notices'),
      t('Update the variation register and chase approvals', 'weekly', 'Variations', 'variations'),
      t('Run the commercial audit', 'monthly', 'Commercial audit', 'commercial_audit'),
      t('Review the CVR with the cost controller', 'monthly', 'CVR', 'cvr'),
    ],
  },
  {
    key: 'payment',
    label: 'Payment QS (interim payments)',
    tasks: [
      t('Update the draft application from PMS & IR', 'monthly, before the cut-off', 'Payment applications', 'payment_applications'),
      t('Issue the IPA by its due date', 'monthly', 'Payment applications', 'payment_applications'),
      t('Record the certified IPC and its payment', 'monthly', 'Payment applications', 'payment_applications'),
      t('Check the IPA / IPC calendar for the next dates', 'weekly', 'IPA / IPC calendar', 'ipc_calendar'),
      t('Compare this application with the last one', 'monthly', 'Tools → Forensic compare', ':forensic'),
    ],
  },
  {
    key: 'subcon',
    label: 'Subcontract QS',
    tasks: [
      t('Certify subcontractor applications', 'monthly', 'Subcontractors', 'subcontractors'),
      t('Verify applications against certified quantities', 'monthly', 'Subcontractors → Verification', 'subcontractors'),
      t('Push certified quantities to the main application', 'monthly', 'Subcontractors', 'subcontractors'),
      t('Record payments and retention releases', 'as paid', 'Subcontractors', 'subcontractors'),
    ],
  },
  {
    key: 'cost',
    label: 'Cost controller',
    tasks: [
      t('Enter expenses and allocate them to bills', 'weekly', 'Expenses', 'expenses'),
      t('Prepare the cost report and CVR', 'monthly', 'Cost report & CVR', 'cost_report'),
      t('Review thresholds and close issues', 'weekly', 'Thresholds and issues', 'thresholds'),
      t('Store period performance for the curves', 'monthly', 'Tools → Store period performance', 'curves'),
    ],
  },
  {
    key: 'site',
    label: 'Site engineer (progress only)',
    tasks: [
      t('Record measurement sheets', 'daily', 'Measurement sheets & IRs', 'measurement'),
      t('Raise inspection requests and record their results', 'as work is ready', 'Measurement sheets & IRs', 'measurement'),
      t('Record manpower attendance', 'daily', 'Manpower attendance', 'attendance'),
    ],
  },
];

export type Ticks = Record<string, boolean>;

export const checklistKey = (userId: number | null | undefined) => `korvata.checklist.${userId ?? 0}`;
export const tickKey = (role: string, task: string) => `${role}:${task}`;

/** The stored ticks; an absent or unreadable entry is none. */
export function readTicks(storage: Storage, userId: number | null | undefined): Ticks {
  try {
    const value = JSON.parse(storage.getItem(checklistKey(userId)) ?? '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Ticks) : {};
  } catch {
    return {};
  }
}

/** The first of the session's profiles that has a checklist, else the commercial one. */
export function startingRole(sessionRoles: string[]): string {
  return sessionRoles.find((key) => CHECKLIST.some((r) => r.key === key)) ?? 'commercial';
}

/** The ticks without the given role's tasks. */
export function clearRole(ticks: Ticks, role: ChecklistRole): Ticks {
  const next = { ...ticks };
  for (const task of role.tasks) delete next[tickKey(role.key, task.task)];
  return next;
}
