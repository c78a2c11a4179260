// The subcontracts window against the real core: a pool member, a
// subcontract from the proposed terms, BOQ items assigned (one split) and a
// free line, a certificate measured, valued and certified, an interim payment
// that makes it paid, the workbook export, an application verified, the push
// into the draft payment application and a conflict from a second session;
// then a read-only user.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function chooseFile(page, path, confirm) {
  const chooser = page.getByRole('dialog', { name: confirm === 'Save' ? 'Save as' : 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: confirm, exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const tab = (page, name) => page.getByRole('tablist', { name: 'Subcontract' }).getByRole('tab', { name });

const version = async (server, projectId) => ok(server, 'project_version_of', { projectId });

test('subcontracts: pool, terms, lines, certificate, payment, export, verification', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const bill = await seedBill(server, project.id);
    const billId = bill.bills[0].id;
    const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });
    await seedRows(server, project.id, billId, [row('1.001', 'Excavation', '100', '10'), row('1.002', 'Concrete', '50', '200')]);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'Subcontractors', exact: true }).click();
    await page.getByText('No subcontracts yet. Add subcontractors to the pool, then create a subcontract.').waitFor();

    // A pool member.
    await page.getByRole('button', { name: 'Subcontractor pool…' }).click();
    const pool = page.getByRole('dialog', { name: 'Subcontractor pool' });
    await pool.getByText('The pool is empty.').waitFor();
    await pool.getByRole('button', { name: 'New subcontractor' }).click();
    const member = page.getByRole('dialog', { name: 'New subcontractor' });
    await member.getByLabel('Name').fill('Delta Steel');
    await member.getByLabel('Trade').fill('Steel');
    await member.getByRole('button', { name: 'Save' }).click();
    await member.waitFor({ state: 'detached' });
    await pool.getByRole('row', { name: /Delta Steel/ }).waitFor();
    await pool.getByRole('button', { name: 'Close' }).click();

    // A subcontract from the proposed terms.
    await page.getByRole('button', { name: 'New subcontract' }).click();
    assert.equal(await page.getByLabel('Subcontract ref.', { exact: true }).inputValue(), 'SC-001');
    await page.getByLabel('Subcontractor', { exact: true }).selectOption({ label: 'Delta Steel (Steel)' });
    await page.getByLabel('Package', { exact: true }).fill('Structural steel');
    await page.getByLabel('Retention %', { exact: true }).fill('0');
    await page.getByLabel('Advance recovery %', { exact: true }).fill('0');
    await page.getByLabel('VAT %', { exact: true }).fill('0');
    await page.getByRole('button', { name: 'Create subcontract' }).click();
    await page.getByRole('grid', { name: 'Subcontracts' }).getByRole('row', { name: /SC-001/ }).waitFor();
    await page.getByRole('button', { name: 'Save terms' }).waitFor();

    // Two BOQ items, one split 40 %, and a free line.
    await tab(page, 'BOQ lines').click();
    await page.getByRole('button', { name: 'Assign BOQ items…' }).click();
    const assign = page.getByRole('dialog', { name: 'Assign BOQ items' });
    await assign.getByLabel('Assign 1.001').check();
    await assign.getByLabel('Filter by BOQ ID or description').fill('concrete');
    await assign.getByText('1 selected').waitFor();
    await assign.getByRole('button', { name: 'Assign' }).click();
    await assign.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Assign BOQ items…' }).click();
    await assign.getByLabel('Assign 1.002').check();
    await assign.getByLabel('Mode').selectOption({ label: 'Split by %' });
    await assign.getByLabel('Split', { exact: true }).fill('40');
    await assign.getByRole('button', { name: 'Assign' }).click();
    await assign.waitFor({ state: 'detached' });
    const lines = page.getByRole('grid', { name: 'Subcontract lines' });
    await lines.getByRole('row', { name: /1\.002.*40 %.*4,000\.00/ }).waitFor();
    await page.getByRole('button', { name: 'Add line' }).click();
    const lineDialog = page.getByRole('dialog', { name: 'New line' });
    await lineDialog.getByLabel('Description', { exact: true }).fill('Scaffold');
    await lineDialog.getByLabel('Quantity', { exact: true }).fill('1');
    await lineDialog.getByLabel('Agreed rate').fill('500');
    await lineDialog.getByRole('button', { name: 'Save' }).click();
    await lineDialog.waitFor({ state: 'detached' });
    await lines.getByRole('row', { name: /Scaffold/ }).waitFor();

    // A certificate: quantities, values, certified after the confirmation.
    await tab(page, 'Certificates').click();
    await page.getByText('No certificates yet.').waitFor();
    await page.getByRole('button', { name: 'New certificate' }).click();
    await page.getByRole('dialog', { name: 'New certificate' }).getByRole('button', { name: 'Create' }).click();
    const cert = page.getByRole('region', { name: 'Certificate 1' });
    await cert.getByLabel('To date 1.001').fill('10');
    await cert.getByLabel('To date 1.001').press('Enter');
    await cert.getByRole('table', { name: 'Certificate summary' }).getByRole('row', { name: /Work done.*100\.00/ }).waitFor();
    await cert.getByLabel('Materials on site', { exact: true }).fill('50');
    await cert.getByRole('button', { name: 'Save values' }).click();
    await cert.getByRole('table', { name: 'Certificate summary' }).getByRole('row', { name: /Amount due.*150\.00/ }).waitFor();
    await cert.getByRole('button', { name: 'Certify' }).click();
    const confirm = page.getByRole('dialog', { name: 'Certify certificate 1' });
    await confirm.getByText('Certify 150.00 due?').waitFor();
    await confirm.getByRole('button', { name: 'Certify' }).click();
    await cert.getByRole('button', { name: 'Reopen' }).waitFor();

    // An interim payment of the whole due: the chip reads paid.
    await tab(page, 'Payments').click();
    await page.getByRole('button', { name: 'Add payment' }).click();
    const payment = page.getByRole('dialog', { name: 'Payment' });
    await payment.getByLabel('Amount').fill('150');
    await payment.getByRole('button', { name: 'Save' }).click();
    await payment.waitFor({ state: 'detached' });
    await tab(page, 'Certificates').click();
    await page.getByRole('button', { name: 'No. 1 · paid · 150.00' }).waitFor();

    // Export through the path chooser.
    await page.getByRole('button', { name: 'No. 1 · paid · 150.00' }).click();
    await cert.getByRole('button', { name: 'Export…' }).click();
    const file = join(server.dir, 'Subcontract certificate 1.xlsx');
    await chooseFile(page, file, 'Save');
    await until(() => existsSync(file), `the certificate workbook at ${file}`);
    assert.ok(existsSync(file));

    // An application workbook verified.
    const application = join(server.dir, 'application.xlsx');
    execFileSync('/usr/bin/python3', ['-c', [
      'import openpyxl, sys',
      'wb = openpyxl.Workbook(); ws = wb.active',
      "ws.append(['Item', 'Description', 'Qty to date', 'Rate'])",
      "ws.append(['1.001', 'Excavation', 120, 10])",
      "ws.append(['9.999', 'Extra', 1, 5])",
      'wb.save(sys.argv[1])',
    ].join('\n'), application]);
    await tab(page, 'Verify application').click();
    await page.getByRole('button', { name: 'Upload application (Excel)…' }).click();
    await chooseFile(page, application, 'Open');
    await page.getByText('at risk 200.00').waitFor();
    const findings = page.getByRole('table', { name: 'Verification' });
    await findings.getByText('Over the subcontract quantity 100').waitFor();
    await findings.getByText('Not in the subcontract').waitFor();
    await screenshot(page, 'subcontracts-verify');

    // The push: no draft application yet; one started by a second session makes the window's
    // version stale (the conflict text, the data reloaded); then the count. Only 1.001 has a quantity.
    await page.getByRole('button', { name: 'Push to main IPC' }).click();
    await page.getByText('There is no draft payment application. Start one in Payment applications.').waitFor();
    await ok(server, 'start_next_period', { projectId: project.id, version: await version(server, project.id), cutoff: '2099-12-31' });
    await page.getByRole('button', { name: 'Push to main IPC' }).click();
    await page.getByText('Someone saved a newer copy. The latest data is shown — please apply your change again.').waitFor();
    await page.getByRole('button', { name: 'Push to main IPC' }).click();
    await page.getByText('1 BOQ item(s) updated in the draft payment application.').waitFor();
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('subcontracts: a read-only user sees the data and Export… but no changing control', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const pool = await ok(server, 'save_subcontractor', { subcontractor: { id: null, name: 'Delta Steel', trade: '', contact: '', phone: '', email: '', crNo: '', vatNo: '', rating: 2, notes: '' } });
    const defaults = await ok(server, 'subcontract_defaults', { projectId: project.id });
    const sc = await ok(server, 'save_subcontract', { projectId: project.id, version: await version(server, project.id), subcontract: { ...defaults, subcontractorId: pool } });
    await ok(server, 'start_sc_cert', { subcontractId: sc, version: await version(server, project.id), cutoff: '2026-01-31' });
    // A viewer-edition subcontract QS: write on the window is lowered to read.
    const created = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['subcon'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: project.id, userIds: [created] });
    await call(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'Subcontractors', exact: true }).click();
    await page.getByRole('grid', { name: 'Subcontracts' }).getByRole('row', { name: /SC-001/ }).click();
    assert.equal(await page.getByLabel('Subcontract ref.', { exact: true }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Save terms' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'New subcontract' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Push to main IPC' }).count(), 0);
    await tab(page, 'Certificates').click();
    await page.getByRole('button', { name: /No\. 1 · Draft/ }).click();
    await page.getByRole('button', { name: 'Export…' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Certify' }).count(), 0);
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('subcontracts: with two projects open the window shows only the note', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    await seedProject(server);
    const tree = await ok(server, 'get_eps_tree', {});
    await ok(server, 'create_project', {
      input: { epsNodeId: tree.nodes[0].id, code: 'P-200', name: 'South tower', client: '', consultant: '', contractor: '', currency: 'AED', status: 'active', contractType: 'remeasured', start: null, completion: null },
    });
    page = await launchBrowser();
    await page.goto(server.url);
    const projects = page.getByRole('grid', { name: 'Projects' });
    await projects.getByRole('row', { name: /P-100/ }).click();
    await projects.getByRole('row', { name: /P-200/ }).click({ modifiers: ['Control'] });
    await page.getByRole('button', { name: 'Open 2 projects together' }).click();
    await page.getByRole('button', { name: 'Subcontractors', exact: true }).click();
    await page.getByText('Open a project from Projects (EPS) to see its subcontractors.').waitFor();
    assert.equal(await page.getByRole('grid', { name: 'Subcontracts' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Subcontractor pool…' }).count(), 0);
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
