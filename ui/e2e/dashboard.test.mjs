// The cost dashboard against the real core: a newcomer's first view, hiding a
// section and the executive view kept across a reload, the reload when a
// second session saves an input, two projects, the workbook export, the
// inputs editor (new row, delete, trial upload), a reader's editor and the
// cash-flow chart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const version = (server, projectId) => ok(server, 'project_version_of', { projectId });

function today() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** A workspace with its administrator and two projects in SAR; the first priced at 1,234,567.80. */
async function seed(server) {
  const status = await ok(server, 'workspace_status', {});
  await ok(server, 'create_workspace', { path: status.defaultPath, name: 'My company', country: 'SA', currency: 'SAR' });
  await ok(server, 'setup_first_admin', { name: 'Ada Admin', username: 'admin', password: 'correct horse' });
  const tree = await ok(server, 'get_eps_tree', {});
  const project = (code, name) =>
    ok(server, 'create_project', {
      input: { epsNodeId: tree.nodes[0].id, code, name, client: '', consultant: '', contractor: '', currency: 'SAR', status: 'active', contractType: 'remeasured', start: null, completion: null },
    });
  const north = await project('P-100', 'North tower');
  const south = await project('P-200', 'South tower');
  const view = await ok(server, 'create_bill', {
    projectId: north.id,
    version: await version(server, north.id),
    bill: { no: '1', name: 'Works', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '1', separator: '.', digits: 3, start: 1, step: 1 } },
  });
  await seedRows(server, north.id, view.bills[0].id, [
    { billNo: null, ref: '1.001', description: 'Frame', unit: 'item', qty: '1', rate: '1234567.8', remarks: '', isSubItem: false, isSummary: false },
  ]);
  await ok(server, 'save_dashboard_input', {
    projectId: south.id, version: await version(server, south.id), kind: 'early_warnings', id: null, values: { title: 'Crane permit', likelihood: 'High' },
  });
  return { north, south };
}

const dialog = (page, name) => page.getByRole('dialog', { name });
const card = (page, title) => page.getByRole('region', { name: title, exact: true });
const cardTitles = (page) => page.locator('.dash-card h3').allTextContents();

async function chooseFile(page, title, path) {
  const chooser = dialog(page, title);
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: title === 'Save as' ? 'Save' : 'Open', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

async function openDashboard(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Cost dashboard', exact: true }).click();
  await page.getByRole('toolbar', { name: 'Dashboard' }).waitFor();
}

/** Serves the first view with figures the core would not give this fixture: a cut tile value and a cash flow. */
async function patchedViews(page) {
  await page.route('**/ipc/get_dashboard', async (route) => {
    const response = await route.fetch();
    const view = await response.json();
    view.tiles[1].value = '2.675';
    const cashflow = view.sections.find((s) => s.key === 'cashflow');
    cashflow.blocks = [
      {
        type: 'table',
        columns: ['Month', 'PV', 'EV', 'AC', 'Paid'].map((label, i) => ({ label, kind: i === 0 ? 'text' : 'money' })),
        rows: [
          ['2025-01', '100.00', '90.00', '80.00', '50.00'],
          ['2025-02', '200.00', '', '150.00', '120.00'],
          ['2025-03', '300.00', '280.00', '', ''],
        ],
        strong: [],
        total: null,
      },
    ];
    await route.fulfill({ response, json: view });
  });
}

test('the cost dashboard and its inputs', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const { north, south } = await seed(server);
    page = await launchBrowser();
    await patchedViews(page);
    await page.goto(server.url);

    // A newcomer without an open project sees the first project.
    await openDashboard(page);
    await page.getByRole('heading', { name: 'P-100 — North tower' }).waitFor();
    await page.getByText(`cut-off ${today()} · SAR`).waitFor();
    const tiles = card(page, 'Key figures');
    await tiles.getByText('1,234,567.80').first().waitFor();
    await tiles.getByText('2.67', { exact: true }).waitFor();

    // The chart: four lines, "Paid" dashed, drawn across the empty cells.
    const chart = card(page, 'Cash flow & S-curve').getByRole('img', { name: 'Cash flow & S-curve' });
    const lines = chart.locator('polyline');
    assert.equal(await lines.count(), 4);
    assert.deepEqual(await lines.evaluateAll((ls) => ls.map((l) => [l.textContent, l.getAttribute('stroke-dasharray') !== null, l.getAttribute('points').split(' ').length])), [
      ['Planned value', false, 3],
      ['Certified (EV)', false, 2],
      ['Actual cost', false, 2],
      ['Paid', true, 2],
    ]);
    await screenshot(page, 'dashboard-first');
    await page.unroute('**/ipc/get_dashboard');

    // Hiding "Key figures" survives a reload; the picker lists it unticked after the visible keys.
    await page.getByRole('button', { name: 'Hide Key figures' }).click();
    await card(page, 'Key figures').waitFor({ state: 'detached' });
    await until(async () => !(await ok(server, 'get_dashboard_layout', {})).visible.includes('key'), 'the layout without key');
    await page.reload();
    await openDashboard(page);
    await card(page, 'Executive summary').waitFor();
    // The cards are drawn only once the stored layout is read: the hidden one never shows.
    assert.equal(await card(page, 'Key figures').count(), 0);
    await page.getByRole('button', { name: 'Sections…' }).click();
    const picker = dialog(page, 'Sections');
    const boxes = picker.getByRole('checkbox');
    assert.equal(await boxes.count(), 20);
    assert.equal(await picker.locator('li').last().textContent().then((t) => t.startsWith('Key figures')), true);
    assert.equal(await boxes.last().isChecked(), false);
    assert.equal(await picker.getByRole('checkbox', { checked: true }).count(), 19);

    // "Executive view" then "Apply": the nine keys in order, the cards of those the view has.
    await picker.getByRole('button', { name: 'Executive view' }).click();
    await picker.getByRole('button', { name: 'Apply' }).click();
    await picker.waitFor({ state: 'detached' });
    const nine = ['exec', 'key', 'attention', 'ew', 'av', 'concerns', 'ipc', 'cost', 'compared'];
    await until(async () => JSON.stringify((await ok(server, 'get_dashboard_layout', {})).visible) === JSON.stringify(nine), 'the executive layout');
    assert.deepEqual(await cardTitles(page), [
      'Executive summary', 'Key figures', 'Attention points', 'Early warnings', 'Anticipated variations', 'Areas of concern', 'IPA & IPC summary', 'Cost performance',
    ]);

    // Export through the path chooser: ".xlsx" added, one sheet per card.
    await page.getByRole('button', { name: 'Export…' }).click();
    assert.equal(await dialog(page, 'Save as').getByLabel('File name').inputValue(), `Cost dashboard ${today()}.xlsx`);
    const out = join(server.dir, 'dashboard');
    await chooseFile(page, 'Save as', out);
    await until(() => existsSync(`${out}.xlsx`), 'the workbook');
    const sheets = execFileSync('/usr/bin/python3', ['-c', 'import openpyxl, sys; print("|".join(openpyxl.load_workbook(sys.argv[1]).sheetnames))', `${out}.xlsx`], { encoding: 'utf8' }).trim();
    assert.equal(sheets, (await cardTitles(page)).join('|'));

    // The editor: a new early warning gets EW-001; "Delete" lowers the count.
    await page.getByRole('button', { name: 'Inputs…' }).click();
    const editor = dialog(page, 'Dashboard inputs');
    await editor.getByRole('tab', { name: 'Early warnings (0)' }).waitFor();
    await editor.getByRole('button', { name: 'Add row' }).click();
    const form = dialog(page, 'Early warnings — new');
    assert.equal(await form.getByLabel('Ref.').getAttribute('placeholder'), 'automatic');
    await form.getByLabel('Title').fill('Late drawings');
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });
    const table = editor.getByRole('table', { name: 'Early warnings' });
    await table.getByRole('row', { name: /EW-001.*Late drawings/ }).waitFor();
    await editor.getByRole('tab', { name: 'Early warnings (1)' }).waitFor();
    await card(page, 'Early warnings').getByText('Late drawings').waitFor();

    const template = join(server.dir, 'inputs.xlsx');
    await ok(server, 'download_dashboard_inputs', { projectId: north.id, path: template });
    await table.getByRole('row', { name: /EW-001/ }).getByRole('button', { name: 'Delete' }).click();
    await editor.getByRole('tab', { name: 'Early warnings (0)' }).waitFor();

    // A trial upload shows its counts; "Upload" applies them.
    await editor.getByRole('button', { name: 'Upload from Excel…' }).click();
    await chooseFile(page, 'Open a file', template);
    const question = dialog(page, 'Upload from Excel');
    await question.getByText('Early warnings: 1 new, 0 update(s)').waitFor();
    await question.getByRole('button', { name: 'Upload' }).click();
    await question.waitFor({ state: 'detached' });
    await editor.getByRole('tab', { name: 'Early warnings (1)' }).waitFor();
    await editor.getByRole('button', { name: 'Close' }).click();

    // An input saved by a second session reloads the screen.
    await ok(server, 'save_dashboard_input', {
      projectId: north.id, version: await version(server, north.id), kind: 'early_warnings', id: null, values: { title: 'Road closure' },
    });
    await card(page, 'Early warnings').getByText('Road closure').waitFor(); // the screen's change check polls every few seconds

    // Two projects: no inputs, no edits; another project's alert asks first.
    await page.getByRole('button', { name: 'Projects…' }).click();
    await dialog(page, 'Projects').getByLabel('P-200 — South tower (SAR)').check();
    await dialog(page, 'Projects').getByRole('button', { name: 'Done' }).click();
    await page.getByRole('heading', { name: '2 projects' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Inputs…' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Edit ›' }).count(), 0);
    await card(page, 'Attention points').getByRole('button', { name: /^P-200: / }).first().click();
    await dialog(page, 'Open project').getByText('Open P-200 — South tower to see this?').waitFor();
    await dialog(page, 'Open project').getByRole('button', { name: 'Cancel' }).click();
    await screenshot(page, 'dashboard-two');

    // A reader's editor has no write buttons.
    const reader = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: north.id, userIds: [reader] });
    await ok(server, 'set_project_members', { id: south.id, userIds: [reader] });
    await call(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });
    await page.reload();
    await openDashboard(page);
    await page.getByRole('heading', { name: 'P-100 — North tower' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Edit ›' }).count(), 0);
    await page.getByRole('button', { name: 'Inputs…' }).click();
    await editor.getByRole('tab', { name: 'Early warnings (2)' }).waitFor();
    await editor.getByRole('button', { name: 'Download template / data' }).waitFor();
    for (const name of ['Add row', 'Upload from Excel…', 'Delete']) assert.equal(await editor.getByRole('button', { name }).count(), 0, name);
  } catch (error) {
    if (page) await screenshot(page, 'dashboard-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
