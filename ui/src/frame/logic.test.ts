import { describe, expect, it } from 'vitest';
import type { Access } from '../api/types';
import { downloadPercent } from '../api/updater';
import { catalogue } from '../test/fakeCore';
import { runCommandLine } from './commandLine';
import { diagnosticsFileName, planFrameCommand } from './frameCommands';
import { GREYED_NOTE, MENUS, accessRefusal, hasGreyed } from './menus';
import { WEEK_MS, silentCheckDue } from './updates';

describe('command line', () => {
  const access = (key: string): Access => (key === 'users' ? 'none' : 'read');
  it.each([
    ['', { kind: 'nothing' }],
    ['   ', { kind: 'nothing' }],
    ['newproj', { kind: 'command', name: 'newProject' }],
    [' Refresh ', { kind: 'command', name: 'refresh' }],
    ['UPDATES', { kind: 'command', name: 'checkUpdates' }],
    ['lock', { kind: 'command', name: 'logout' }],
    ['help', { kind: 'command', name: 'commandReference' }],
    ['dash', { kind: 'window', key: 'dashboard' }],
    ['PROJ', { kind: 'window', key: 'projects' }],
    ['codes, res', { kind: 'window', key: 'codes' }],
    ['checklist', { kind: 'window', key: 'role_checklist' }],
    ['workflow', { kind: 'window', key: 'user_guide' }],
    ['users', { kind: 'answer', text: 'No access to Users & access profiles' }],
    ['xyz', { kind: 'answer', text: 'Unknown command: xyz' }],
    [' XYZ ', { kind: 'answer', text: 'Unknown command: XYZ' }],
  ])('%j', (typed, outcome) => {
    expect(runCommandLine(typed, catalogue, access)).toEqual(outcome);
  });

  it('prefers an alias over a title that starts with the text', () => {
    const cat = {
      stages: catalogue.stages,
      modules: [
        { key: 'a', title: 'Dashboard of things', stage: 1, alias: 'X', available: true, needsProject: false },
        { key: 'b', title: 'Other', stage: 1, alias: 'DASH', available: true, needsProject: false },
      ],
    };
    expect(runCommandLine('dash', cat, () => 'read')).toEqual({ kind: 'window', key: 'b' });
  });
});

describe('frame commands', () => {
  it.each([
    ['newProject', 'boq', { window: 'projects', broadcast: true, target: 'projects' }],
    ['saveNow', 'boq', {}],
    ['logout', 'boq', { action: 'logout' }],
    ['edit:copy', 'boq', { action: 'copy' }],
    ['toggleIcons', 'boq', { action: 'toggleIcons' }],
    ['about', 'boq', { dialog: 'about' }],
    ['kvxExport', 'boq', { dialog: 'kvxExport' }],
    ['ipc:export', 'boq', { window: 'payment_applications', broadcast: true, target: 'payment_applications' }],
    ['ipc:export', 'payment_applications', { broadcast: true, target: 'payment_applications' }],
    ['registers:risk', 'boq', { window: 'registers', broadcast: true, target: 'registers', register: 'risk' }],
    ['pricing:library', 'boq', { window: 'boq_pricing', broadcast: true, target: 'boq_pricing' }],
    ['pricing:productivity', 'boq', { window: 'rate_analysis', broadcast: true, target: 'rate_analysis' }],
    ['reports:print', 'reports', { broadcast: true, target: 'reports' }],
    ['reports:print', 'boq', { window: 'reports', broadcast: true, target: 'reports' }],
    ['ask_ai:settings', 'boq', { window: 'ask_ai', broadcast: true, target: 'ask_ai' }],
    ['notices:templates', 'boq', { window: 'notices', broadcast: true, target: 'notices' }],
    ['boq:find', 'projects', { window: 'boq', broadcast: true, target: 'boq' }],
    ['boq:find', 'boq', { broadcast: true, target: 'boq' }],
    ['undo', 'boq', { broadcast: true }],
  ])('%s in %s', (name, active, plan) => {
    expect(planFrameCommand(name, active)).toEqual(plan);
  });

  it.each([
    ['New project…', 'write', null],
    ['New project…', 'read', 'Your access profile allows viewing Projects (EPS), not changes.'],
    ['Import BOQ (Excel / PDF / paste)…', 'read', 'Your access profile allows viewing BOQ workspace, not changes.'],
    ['Find and replace…', 'none', 'Your access profile does not include BOQ workspace.'],
    ['Undo', 'read', 'Your access profile allows viewing BOQ workspace, not changes.'],
    ['Export BOQ to Excel (with formulas)', 'read', null],
    ['Find', 'none', null],
    ['Tender adjudication', 'none', 'Your access profile does not include Tender estimate & adjudication.'],
    ['Tender adjudication', 'read', null],
    ['Rate analysis', 'none', 'Your access profile does not include rate_analysis.'],
    ['Quotation comparison', 'none', 'Your access profile does not include quotations.'],
    ['Ask AI', 'none', 'Your access profile does not include ask_ai.'],
    ['Report library…', 'none', 'Your access profile does not include reports.'],
    ['Cost dashboard', 'read', null],
    ['Forensic compare…', 'none', 'Your access profile does not include payment_applications.'],
    ['Forensic compare…', 'read', null],
  ] as const)('menu entry %s with %s access: %s', (label, level, reason) => {
    const entry = MENUS.flatMap((m) => m.entries).find((e) => 'label' in e && e.label === label)!;
    const title = (key: string) => ({ projects: 'Projects (EPS)', boq: 'BOQ workspace', tender: 'Tender estimate & adjudication' })[key] ?? key;
    expect(accessRefusal(entry, () => level, title)).toBe(reason);
  });

  // The menu paths that texts name: the guide's, and those of the core's AI refusals.
  it.each(['Tools → AI assistant settings', 'Tools → Ask AI', 'Admin → Users and access profiles', 'Help → Keyboard shortcuts'])(
    'the path %s leads to an entry',
    (path) => {
      const [menu, label] = path.split(' → ');
      const entries = MENUS.find((m) => m.title === menu)?.entries ?? [];
      expect(entries.some((e) => 'label' in e && e.label.replace(/…$/, '') === label && (e.window ?? e.command))).toBe(true);
    },
  );

  it('names the diagnostics archive after the UTC date', () => {
    expect(diagnosticsFileName(new Date('2026-03-04T23:30:00-05:00'))).toBe('Korvata diagnostics 2026-03-05.zip');
  });

  it('ends only the menus with greyed entries with the note', () => {
    expect(MENUS.map((m) => m.title)).toEqual(['File', 'Edit', 'View', 'Project', 'Enterprise', 'Commercial', 'Tools', 'Admin', 'Help']);
    expect(MENUS.filter(hasGreyed).map((m) => m.title)).toEqual(['Edit', 'View', 'Project', 'Commercial', 'Tools']);
    expect(GREYED_NOTE).toBe('Greyed items arrive in later updates.');
  });
});

describe('update check', () => {
  const now = 1_800_000_000_000;
  it.each([
    [null, true],
    ['', true],
    ['garbage', true],
    [String(now - WEEK_MS), true],
    [String(now - WEEK_MS + 1), false],
    [String(now), false],
  ])('last check %s → silent check due: %s', (stored, due) => {
    expect(silentCheckDue(stored, now)).toBe(due);
  });

  it.each([
    [0, null, null],
    [50, 0, null],
    [0, 200, 0],
    [1, 3, 33],
    [2, 3, 67],
    [250, 200, 100],
  ])('%d of %s → %s%', (received, total, percent) => {
    expect(downloadPercent(received, total)).toBe(percent);
  });
});
