// The nine menus of the menu bar. An entry opens a window (by key) or runs a
// frame command (by name); one with both runs the command in that window; one
// with neither is shown greyed.
import type { Access } from '../api/types';
export type MenuEntry =
  | { label: string; window?: string; command?: string; shortcut?: string }
  | { separator: true }
  | { heading: string };

export interface Menu {
  title: string;
  entries: MenuEntry[];
}

const sep: MenuEntry = { separator: true };
const w = (label: string, window: string, shortcut?: string): MenuEntry => ({ label, window, shortcut });
const c = (label: string, command: string, shortcut?: string): MenuEntry => ({ label, command, shortcut });
const wc = (label: string, window: string, command: string): MenuEntry => ({ label, window, command });
const grey = (label: string, shortcut?: string): MenuEntry => ({ label, shortcut });
const h = (heading: string): MenuEntry => ({ heading });

export const MENUS: Menu[] = [
  {
    title: 'File',
    entries: [
      w('New project from documents (XER, BOQ, contract)…', 'project_from_documents'),
      w('Take over a running project (from Excel)…', 'takeover'),
      c('New project…', 'newProject'),
      w('Open project(s)…', 'projects'),
      w('Open several projects together…', 'projects'),
      c('Close project(s)', 'closeProjects'),
      sep,
      c('Open workspace…', 'switchWorkspace'),
      c('New workspace…', 'switchWorkspace'),
      c('Change password…', 'changePassword'),
      c('Lock / log out', 'logout'),
      sep,
      c('Import BOQ (Excel / PDF / paste)…', 'boq:import'),
      c('Open .kvx file…', 'kvxOpen'),
      c('Export .kvx', 'kvxExport'),
      c('Back up projects (Excel by folder, .zip)…', 'projectBackup'),
      c('Restore project from backup…', 'restore'),
      c('Export BOQ to Excel (with formulas)', 'boq:export'),
      c('Export to Excel for editing…', 'boq:exportEditing'),
      c('Import updates from Excel…', 'boq:importUpdates'),
      c('Export current IPC to Excel', 'ipc:export'),
      sep,
      c('Page setup…', 'reports:pageSetup'),
      w('Print preview', 'reports'),
      c('Print…', 'reports:print'),
      c('Save now', 'saveNow'),
    ],
  },
  {
    title: 'Edit',
    entries: [
      c('Undo', 'undo', 'Ctrl+Z'),
      c('Redo', 'redo', 'Ctrl+Y'),
      sep,
      c('Add item / bill', 'boq:addItem'),
      c('Delete selected', 'boq:delete'),
      c('Copy', 'edit:copy', 'Ctrl+C'),
      grey('Paste'),
      c('Cut', 'edit:cut', 'Ctrl+X'),
      grey('Duplicate'),
      c('Move up', 'boq:moveUp'),
      c('Move down', 'boq:moveDown'),
      c('Select all visible items', 'boq:selectAll'),
      c('Clear selection', 'boq:clearSelection'),
      sep,
      c('Global change…', 'boq:globalChange'),
      c('Renumber BOQ IDs…', 'boq:renumber'),
      c('BOQ ID numbering and duplicates…', 'boq:duplicates'),
      c('Find', 'boq:find', 'Ctrl+F'),
      c('Find and replace…', 'boq:findReplace'),
      c('Go to BOQ item…', 'boq:goto'),
      sep,
      c('User preferences…', 'preferences'),
    ],
  },
  {
    title: 'View',
    entries: [
      c('Layouts…', 'boq:layouts'),
      c('Layout: save as…', 'boq:layouts'),
      c('Columns…', 'boq:columns'),
      c('Filters…', 'boq:filters'),
      c('Group and sort…', 'boq:groupSort'),
      w('Time distribution window', 'time_distribution'),
      c('Bottom details pane', 'toggleDetails'),
      c('Expand all', 'boq:expandAll'),
      c('Collapse all', 'boq:collapseAll'),
      c('Module bar: icons only', 'toggleIcons'),
      c('Increase decimals', 'boq:decimalsUp'),
      c('Decrease decimals', 'boq:decimalsDown'),
      grey('Progress spotlight'),
      c('Command line', 'toggleCommandLine', 'Ctrl+K'),
      grey('Customize toolbar…'),
      grey('Reader view'),
      grey('Projects window columns…'),
      grey('Table font and row…'),
      grey('Customize detail tabs…'),
    ],
  },
  {
    title: 'Project',
    entries: [
      w('Maintain baselines…', 'codes'),
      w('Assign baselines…', 'codes'),
      w('Compare BOQ with baseline…', 'codes'),
      c('Contract and cut-off calendar…', 'terms'),
      grey('Currencies and exchange rates…'),
      w('Bills / CBS', 'bills'),
      grey('Assign baseline certificate plan'),
      w('Calculate valuation at data date', 'payment_applications', 'F9'),
      c('Start next payment application', 'ipc:startNext'),
      w('Valuation basis and milestones', 'valuation_basis'),
      grey('Regional practice (GCC)…'),
      grey('Develop BOQ item (design & build)…'),
      w('Cash flow (gross & net)', 'cash_flow'),
      w('Store period performance…', 'curves'),
      w('Commercial registers', 'registers'),
      c('Risk & opportunity register', 'registers:risk'),
      c('Claims & EOT register', 'registers:claims'),
      wc('Final account', 'reports', 'reports:finalAccount'),
      w('CVR – cost & value…', 'cvr'),
      c('Project preferences (contract type)…', 'terms'),
      w('Enterprise project structure (EPS)…', 'projects'),
      w('Import baseline schedule (XER) into this project…', 'schedule_import'),
      grey('Consolidation CBS'),
    ],
  },
  {
    title: 'Enterprise',
    entries: [
      w('Projects', 'projects'),
      w('EPS', 'projects'),
      w('Global and project codes', 'codes'),
      w('Resources', 'codes'),
      c('Productivity and rate library', 'pricing:productivity'),
      c('Notice templates (contract forms)', 'notices:templates'),
      w('Calendars…', 'ipc_calendar'),
    ],
  },
  {
    title: 'Commercial',
    entries: [
      w('Cost dashboard', 'dashboard'),
      h('Payment applications'),
      w('IPA / IPC calendar', 'ipc_calendar'),
      w('Project calendar & QS tasks', 'qs_calendar'),
      w('Milestone payment application', 'milestone_payments'),
      w('Engineering services bill (design fees)', 'engineering_bill'),
      w('Manpower attendance', 'attendance'),
      w('PS, schedule works & cost plus', 'ps_sums'),
      h('Cost'),
      w('Expenses', 'expenses'),
      w('CVR', 'cvr'),
      h('Compare'),
      w('BOQ comparison', 'codes'),
      w('Assign baselines', 'codes'),
      w('Consolidated BOQ of several projects', 'open_projects'),
      h('BOQ items'),
      c('Assign codes…', 'boq:assignCodes'),
      grey('Contract type of selected items…'),
      grey('Remarks / links…'),
      h('Bring in history (Excel)'),
      w('Payment register…', 'takeover'),
      w('IPC valuation(s)…', 'takeover'),
      w('Cost report(s)…', 'takeover'),
      w('Variation register…', 'takeover'),
      w('Subcontractor pool & terms…', 'takeover'),
      w('Open subcontractor…', 'subcontractors'),
      w('Assign subcontractors to BOQ items…', 'subcontractors'),
    ],
  },
  {
    title: 'Tools',
    entries: [
      w('BOQ pricing & private rate AI', 'boq_pricing'),
      c('My rate library', 'pricing:library'),
      w('Formulas…', 'cost_report'),
      w('Cost columns…', 'cost_report'),
      w('Calculate valuation at data date', 'payment_applications'),
      w('Health check (DCMA 14 + QS metrics)', 'health_check'),
      c('Forensic compare…', 'forensic'),
      w('Store period performance…', 'curves'),
      w('Tender adjudication', 'tender'),
      w('Rate analysis', 'rate_analysis'),
      w('Quotation comparison', 'quotations'),
      c('Update draft application from PMS & IR', 'ipc:fromMeasurement'),
      w('Upload IR log…', 'measurement'),
      w('Thresholds and issues', 'thresholds'),
      w('Cost report & CVR (templates)', 'cost_report'),
      w('Ask AI', 'ask_ai'),
      wc('AI assistant settings…', 'ask_ai', 'ask_ai:settings'),
      w('Report library…', 'reports'),
      grey('Recalculate all', 'Ctrl+F9'),
      c('Refresh data', 'refresh', 'Shift+F9'),
    ],
  },
  {
    title: 'Admin',
    entries: [w('Users and access profiles', 'users'), c('Admin preferences (contract defaults, precedence)', 'adminPrefs')],
  },
  {
    title: 'Help',
    entries: [
      w('User guide & workflow', 'user_guide'),
      c('Command reference', 'commandReference'),
      w('Role task checklist', 'role_checklist'),
      w('Schedule import (XER)', 'schedule_import'),
      c('Keyboard shortcuts', 'shortcuts'),
      c('Add the demo projects…', 'demoProjects'),
      sep,
      c('Check for updates', 'checkUpdates'),
      c('Export diagnostics', 'diagnostics'),
      c('About Korvata', 'about'),
    ],
  },
];

export const GREYED_NOTE = 'Greyed items arrive in later updates.';

export function isChoosable(entry: MenuEntry): entry is { label: string; window?: string; command?: string; shortcut?: string } {
  return 'label' in entry && (entry.window !== undefined || entry.command !== undefined);
}

/** Commands that change data, with the window key whose write access they need. */
export const WRITE_COMMANDS: Record<string, string> = {
  newProject: 'projects',
  'boq:import': 'boq',
  'boq:importUpdates': 'boq',
  undo: 'boq',
  redo: 'boq',
  'boq:addItem': 'boq',
  'boq:delete': 'boq',
  'boq:moveUp': 'boq',
  'boq:moveDown': 'boq',
  'boq:globalChange': 'boq',
  'boq:renumber': 'boq',
  'boq:findReplace': 'boq',
  'boq:assignCodes': 'boq',
};

/** Commands that show what a window holds, with that window's key: they need its read access. */
export const READ_COMMANDS: Record<string, string> = {
  forensic: 'payment_applications',
};

/**
 * Why this user cannot choose an entry (the text of its tooltip), or null when
 * the user may: a window the access profile does not include, a command that
 * shows what such a window holds, or a writing command where the profile only
 * allows viewing or nothing.
 */
export function accessRefusal(entry: MenuEntry, access: (key: string) => Access, title: (key: string) => string): string | null {
  if (!('label' in entry)) return null;
  if (entry.window !== undefined) return access(entry.window) === 'none' ? `Your access profile does not include ${title(entry.window)}.` : null;
  const reads = entry.command === undefined ? undefined : READ_COMMANDS[entry.command];
  if (reads !== undefined) return access(reads) === 'none' ? `Your access profile does not include ${title(reads)}.` : null;
  const key = entry.command === undefined ? undefined : WRITE_COMMANDS[entry.command];
  if (key === undefined) return null;
  const level = access(key);
  if (level === 'write') return null;
  return level === 'none' ? `Your access profile does not include ${title(key)}.` : `Your access profile allows viewing ${title(key)}, not changes.`;
}

export function hasGreyed(menu: Menu): boolean {
  return menu.entries.some((e) => 'label' in e && !isChoosable(e));
}

/** The keyboard shortcut list of the "Keyboard shortcuts" dialog. */
export const SHORTCUTS: [string, string][] = [
  ['Ctrl+K', 'Command line'],
  ['Shift+F9', 'Refresh data'],
  ['Esc', 'Cancel / close dialog'],
  ['Enter', 'Confirm'],
  ['F2', 'Edit the selected cell (editable tables)'],
  ['Ctrl+F9', 'Recalculate all (arrives with valuations)'],
  ['F9', 'Calculate valuation at data date (arrives with valuations)'],
  ['Ctrl+Z / Ctrl+Y', 'Undo / redo (BOQ workspace)'],
  ['Ctrl+F', 'Find (BOQ workspace)'],
];
