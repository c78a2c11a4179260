// The commercial audit, forensic compare, consolidated BOQ and QS calendar
// windows against the real core: audit runs to today and after a daywork
// sheet, the narrative written by a fake AI assistant on 127.0.0.1, kept and
// hidden from a reader, both exports; two
// applications compared on applied and certified figures; bills of three
// projects in two currencies; a monthly task moved off a weekend, ticked,
// refused without a title and saved over a stale version.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { startFakeAi } from './fake_ai.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const version = (server, projectId) => ok(server, 'project_version_of', { projectId });

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

const item = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });

async function addProject(server, code, currency) {
  const tree = await ok(server, 'get_eps_tree', {});
  return ok(server, 'create_project', {
    input: { epsNodeId: tree.nodes[0].id, code, name: `${code} works`, client: '', consultant: '', contractor: '', currency, status: 'active', contractType: 'remeasured', start: null, completion: null },
  });
}

async function saveAs(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Save as' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Save', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
  await until(() => existsSync(path), path);
}

const NARRATIVE = 'One daywork sheet is unsigned.\nChase the signature.';

test('commercial audit: runs, findings, narrative, exports and a reader', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  const fake = await startFakeAi(() => NARRATIVE);
  let page;
  try {
    const project = await seedProject(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    const openAudit = () => page.getByRole('button', { name: 'Commercial audit (AI)', exact: true }).click();
    await openAudit();
    await page.getByText('No audit has been run for this project yet.').waitFor();

    // An empty cut-off runs to today: the final account position only.
    await page.getByRole('button', { name: 'Run the five audits' }).click();
    await page.getByRole('definition').getByText(today(), { exact: true }).waitFor();
    await page.getByRole('table', { name: 'Final account' }).getByText('Final account statement 0.00 against certified to date 0.00: 0.00 remains to be certified.').waitFor();
    assert.equal(await page.locator('.audit-fields dd').nth(1).textContent(), '0.00');

    // An unsigned daywork sheet submitted: a high finding of 500.00 heads its family.
    await ok(server, 'save_register_row', {
      projectId: project.id, version: await version(server, project.id), register: 'dayworks',
      row: { id: null, ref: '', status: 'Submitted', values: { labour: '500' } },
    });
    await page.getByRole('button', { name: 'Run the five audits' }).click();
    const dayworks = page.getByRole('table', { name: 'Dayworks' });
    const first = dayworks.getByRole('row').nth(1);
    await first.getByText("Daywork sheet DW-001 is submitted without the engineer's signature.").waitFor();
    assert.equal(await first.getByRole('cell').first().textContent(), 'High');
    assert.equal(await page.locator('.audit-fields dd').nth(1).textContent(), '500.00');
    const byAudit = page.getByRole('table', { name: 'Audits' });
    assert.equal(await byAudit.getByRole('row').count(), 6);

    // The narrative: Save only while it differs, kept on reopening.
    const narrative = page.getByLabel('Narrative', { exact: true });
    assert.equal(await narrative.getAttribute('placeholder'), 'A summary for management (optional).');
    assert.equal(await page.getByRole('button', { name: 'Save', exact: true }).count(), 0);

    // The assistant's narrative, after consent, replaces the box's text; it is stored only by Save.
    await ok(server, 'save_ai_settings', {
      settings: { enabled: true, style: 'chat', endpoint: fake.url, model: 'm', maxTokens: 500, hasKey: false, consent: false },
      apiKey: 'sk-audit',
    });
    await narrative.fill('A draft of my own');
    await page.getByRole('button', { name: 'Write with the AI assistant' }).click();
    await page.getByRole('dialog', { name: 'What is sent to the AI assistant' }).getByRole('button', { name: 'I agree — send' }).click();
    await until(async () => (await narrative.inputValue()) === NARRATIVE, 'the narrative from the assistant');
    assert.equal(fake.requests.length, 1);
    assert.ok(fake.requests[0].userText.includes("\n- [high] dayworks: Daywork sheet DW-001 is submitted without the engineer's signature."), fake.requests[0].userText);
    assert.equal((await ok(server, 'latest_commercial_audit', { projectId: project.id })).narrative, '');
    assert.equal(await page.getByRole('button', { name: 'Write with the AI assistant' }).isEnabled(), true);
    await narrative.fill('  Chase the daywork signature.  ');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByRole('button', { name: 'Save', exact: true }).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Projects (EPS)', exact: true }).click();
    await openAudit();
    await until(async () => (await page.getByLabel('Narrative', { exact: true }).inputValue()) === '  Chase the daywork signature.  ', 'the saved narrative');

    // Exports through the path chooser, the Arabic PDF named (AR).
    await page.getByRole('button', { name: 'Export Excel…' }).click();
    const chooser = page.getByRole('dialog', { name: 'Save as' });
    const xlsxName = `P-100 commercial audit ${today()}.xlsx`;
    assert.equal(await chooser.getByLabel('File name').inputValue(), xlsxName);
    await saveAs(page, join(server.dir, xlsxName));
    assert.equal(readFileSync(join(server.dir, xlsxName)).subarray(0, 2).toString(), 'PK');
    await page.getByRole('button', { name: 'Export PDF (Arabic)…' }).click();
    const pdfName = `P-100 commercial audit ${today()} (AR).pdf`;
    assert.equal(await chooser.getByLabel('File name').inputValue(), pdfName);
    await saveAs(page, join(server.dir, pdfName));
    await until(() => readFileSync(join(server.dir, pdfName)).subarray(0, 4).toString() === '%PDF', 'the PDF');
    await screenshot(page, 'audit-run');

    // A reader sees the run and the narrative, and no Save.
    const reader = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: project.id, userIds: [reader] });
    await ok(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openAudit();
    await until(async () => (await page.getByLabel('Narrative', { exact: true }).inputValue()) === '  Chase the daywork signature.  ', 'the narrative for the reader');
    await page.getByLabel('Narrative', { exact: true }).fill('Changed');
    assert.equal(await page.getByRole('button', { name: 'Save', exact: true }).count(), 0);
  } finally {
    await page?.context().close();
    await fake.stop();
    await server.stop();
  }
});

test('forensic compare of two applications and the consolidated BOQ', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const view = await seedBill(server, project.id, { no: '1', name: 'Works' });
    const rows = await seedRows(server, project.id, view.bills[0].id, [item('1.001', 'Concrete', '100', '50'), item('1.002', 'Blockwork', '40', '12.25')]);
    const [a, b] = rows.items.map((i) => i.id);
    const at = async (periodId, cmd, args) => ok(server, cmd, { periodId, version: await version(server, project.id), ...args });
    const cycle = async (cutoff, sub, appr) => {
      const id = await ok(server, 'start_next_period', { projectId: project.id, version: await version(server, project.id), cutoff });
      await at(id, 'set_period_quantities', { edits: [{ itemId: a, which: 'sub', qty: sub[0] }, { itemId: b, which: 'sub', qty: sub[1] }] });
      await at(id, 'transition_period', { action: 'submit', on: cutoff });
      await at(id, 'set_period_quantities', { edits: [{ itemId: a, which: 'appr', qty: appr[0] }, { itemId: b, which: 'appr', qty: appr[1] }] });
      await at(id, 'transition_period', { action: 'certify', on: cutoff });
    };
    await cycle('2025-01-31', ['20', '10'], ['20', '10']);
    await cycle('2025-02-28', ['30', '15'], ['20', '15']);

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('menuitem', { name: 'Tools' }).click();
    await page.getByRole('menuitem', { name: 'Forensic compare…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Forensic compare' });
    const label = async (name) => dialog.getByLabel(name, { exact: true }).evaluate((s) => s.options[s.selectedIndex].text);
    await until(async () => (await label('To')) === 'No. 2 (2025-02-28)', 'the proposed applications');
    assert.equal(await label('From'), 'No. 1 (2025-01-31)');
    const grid = dialog.getByRole('grid', { name: 'Forensic compare' });
    const headers = await grid.getByRole('columnheader').allTextContents();
    assert.deepEqual(headers, ['Item', 'Description', 'Qty No. 1 (2025-01-31)', 'Qty No. 2 (2025-02-28)', 'Change', 'Rate', 'Value No. 1 (2025-01-31)', 'Value No. 2 (2025-02-28)', 'Value change']);
    const total = dialog.getByRole('group', { name: 'Total' });
    await total.getByText('Total (2 item(s) changed)').waitFor();
    assert.equal(await total.textContent(), 'Total (2 item(s) changed)1,122.501,683.75561.25');
    await grid.getByRole('row', { name: /1\.001 Concrete 20 30 10 50\.00 1,000\.00 1,500\.00 500\.00/ }).waitFor();

    await dialog.getByLabel('Certified quantities (otherwise applied)').check();
    await total.getByText('Total (1 item(s) changed)').waitFor();
    assert.equal(await total.textContent(), 'Total (1 item(s) changed)1,122.501,183.7561.25');
    assert.equal(await grid.getByRole('row', { name: /1\.001/ }).count(), 0);
    await screenshot(page, 'audit-forensic');
    await dialog.getByRole('button', { name: 'Close' }).click();
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('consolidated BOQ: totals per currency, reloaded when a project is unticked', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const status = await ok(server, 'workspace_status', {});
    await ok(server, 'create_workspace', { path: status.defaultPath, name: 'My company', country: 'SA', currency: 'SAR' });
    await ok(server, 'setup_first_admin', { name: 'Ada Admin', username: 'admin', password: 'correct horse' });
    for (const [code, currency, rate] of [['S-1', 'SAR', '100'], ['S-2', 'SAR', '250'], ['E-1', 'EUR', '40']]) {
      const p = await addProject(server, code, currency);
      const view = await seedBill(server, p.id, { no: '1', name: 'Works' });
      await seedRows(server, p.id, view.bills[0].id, [item('1.001', 'Concrete', '10', rate)]);
    }
    page = await launchBrowser();
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Open projects (consolidated)', exact: true }).click();
    const table = page.getByRole('table', { name: 'Consolidated BOQ' });
    const texts = async () => (await table.getByRole('row').allInnerTexts()).slice(1).map((t) => t.split('\t').map((s) => s.trim()).join(' '));
    await table.getByRole('row', { name: /^Total EUR/ }).waitFor();
    assert.deepEqual(await texts(), [
      'E-1 EUR 1 Works 400.00 0.00 400.00 0.00 0',
      'S-1 SAR 1 Works 1,000.00 0.00 1,000.00 0.00 0',
      'S-2 SAR 1 Works 2,500.00 0.00 2,500.00 0.00 0',
      'Total EUR  400.00 0.00 400.00 0.00 0',
      'Total SAR  3,500.00 0.00 3,500.00 0.00 0',
    ]);
    await page.getByLabel('S-2 — S-2 works').uncheck();
    await table.getByRole('row', { name: /^Total SAR\s+1,000\.00/ }).waitFor();
    assert.equal((await texts()).length, 4);
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('QS calendar: a moved monthly task, ticked, refused, stale; two projects show the hint', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'Project calendar & QS tasks', exact: true }).click();
    await page.getByText('Tasks repeat weekly, monthly or quarterly;', { exact: false }).waitFor();

    // A blank title keeps the editor open with the refusal; then the task is saved.
    await page.getByRole('button', { name: 'New task' }).click();
    const editor = page.getByRole('dialog', { name: 'New task' });
    assert.equal(await editor.getByLabel('Date', { exact: true }).inputValue(), today());
    assert.equal(await editor.getByLabel('Remind (days before)').inputValue(), '3');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.getByRole('alert').getByText('Give the task a title.').waitFor();
    await editor.getByLabel('Task', { exact: true }).fill('Valuation meeting');
    await editor.getByLabel('Date', { exact: true }).fill('2026-01-31');
    await editor.getByLabel('Repeat', { exact: true }).selectOption('monthly');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });

    // 28 February 2026 is a Saturday: the occurrence moves to Thursday the 26th.
    await page.getByLabel('Month', { exact: true }).fill('2026-02');
    const day = page.locator('td[data-date="2026-02-26"]');
    await day.getByText('Valuation meeting').waitFor();
    assert.equal(await page.locator('td[data-date="2026-02-28"] .qs-chip').count(), 0);
    await day.getByLabel('Done: Valuation meeting').click();
    await until(async () => (await day.locator('.qs-chip-title').evaluate((e) => getComputedStyle(e).textDecorationLine)) === 'line-through', 'the struck-through chip');
    await page.getByRole('button', { name: 'Agenda', exact: true }).click();
    await page.getByRole('table', { name: 'Agenda' }).getByRole('row', { name: /2026-02-26.*Valuation meeting.*done/ }).waitFor();
    await screenshot(page, 'audit-calendar');

    // A save over a version someone else has moved on shows the conflict text.
    await page.getByRole('button', { name: 'Month', exact: true }).click();
    await day.getByText('Valuation meeting').dblclick();
    const open = page.getByRole('dialog', { name: 'Valuation meeting' });
    await open.getByLabel('Notes').fill('Bring the measurement');
    const task = { id: null, title: 'Other', type: 'task', repeat: 'none', date: '2026-02-02', until: null, nonWorking: false, reminderDays: 0, assigneeId: null, notes: '' };
    await ok(server, 'save_qs_task', { projectId: project.id, version: await version(server, project.id), task });
    await open.getByRole('button', { name: 'Save' }).click();
    await open.getByRole('alert').getByText('Someone saved a newer copy. The latest data is shown — please apply your change again.').waitFor();
    await open.getByRole('button', { name: 'Cancel' }).click();
    await page.locator('td[data-date="2026-02-02"]').getByText('Other').waitFor();

    // With two projects open the window asks for one and calls nothing.
    await addProject(server, 'P-200', 'AED');
    await page.goto(server.url);
    const asked = [];
    page.on('request', (r) => r.url().includes('/ipc/get_qs_calendar') && asked.push(r.url()));
    const projects = page.getByRole('grid', { name: 'Projects' });
    await projects.getByRole('row', { name: /P-100/ }).click();
    await projects.getByRole('row', { name: /P-200/ }).click({ modifiers: ['Control'] });
    await page.getByRole('button', { name: 'Open 2 projects together' }).click();
    await page.getByRole('button', { name: 'Project calendar & QS tasks', exact: true }).click();
    await page.getByText('Open a project from Projects (EPS) to see its calendar.').waitFor();
    assert.equal(await page.getByRole('table', { name: 'Days of the month' }).count(), 0);
    assert.deepEqual(asked, []);
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
