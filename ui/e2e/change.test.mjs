// Change management against the real core: a variation with an omission and an
// addition submitted, approved into the BOQ's Variations bill and reopened out
// of it again, the register workbook read back by openpyxl, two instructions
// overrunning a provisional sum, a milestone claimed after its question, a
// stale save, and what a read-only user is offered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const item = (ref, description, unit, qty, rate) => ({ billNo: null, ref, description, unit, qty, rate, remarks: '', isSubItem: false, isSummary: false });

async function seedBoq(server, projectId) {
  const first = await seedBill(server, projectId);
  await seedRows(server, projectId, first.bills[0].id, [item('1.001', 'Excavation', 'm3', '100', '12.50')]);
  const view = await ok(server, 'load_boq', { projectId });
  const withPs = await ok(server, 'create_bill', {
    projectId,
    version: view.version,
    bill: { no: '2', name: 'Provisional sums', kind: 'ps', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '2', separator: '.', digits: 3, start: 1, step: 1 } },
  });
  await seedRows(server, projectId, withPs.bills.find((b) => b.no === '2').id, [item('2.001', 'Provisional Sum for landscaping', 'sum', '1', '5000')]);
}

async function chooseFile(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Save as' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Save', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

const openWindow = (page, title) => page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: title, exact: true }).click();

/** Chooses a BOQ item in a form's item picker by typing part of it. */
async function pickItem(dialog, text, option) {
  await dialog.getByRole('combobox', { name: 'BOQ item' }).fill(text);
  await dialog.getByRole('option', { name: option, exact: true }).click();
}

async function save(dialog) {
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
}

test('variations into the bill and out again, the register, sums and instructions, a milestone claim', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBoq(server, project.id);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');

    // A variation with an omission and an addition, submitted and approved.
    await openWindow(page, 'Variations');
    await page.getByText('No variations yet.').waitFor();
    const exportButton = page.getByRole('button', { name: 'Export register…' });
    assert.equal(await exportButton.isDisabled(), true);
    await page.getByRole('button', { name: 'New variation' }).click();
    const header = page.getByRole('dialog', { name: 'New variation' });
    await header.getByLabel('VO ref.').fill('VO-001');
    await header.getByLabel('Title').fill('Drainage changes');
    await save(header);
    const detail = page.getByRole('region', { name: 'Variation' });
    await detail.getByRole('heading', { name: 'VO-001 — Drainage changes' }).waitFor();

    const actions = detail.getByRole('toolbar', { name: 'Variation actions' });
    await actions.getByRole('button', { name: 'Add line' }).click();
    let line = page.getByRole('dialog', { name: 'New line' });
    await line.getByLabel('Type').selectOption({ label: 'Omit work' });
    await pickItem(line, 'excav', '1.001 — Excavation');
    await line.getByLabel('Qty').fill('10');
    await save(line);
    await actions.getByRole('button', { name: 'Add line' }).click();
    line = page.getByRole('dialog', { name: 'New line' });
    await line.getByLabel('Description').fill('Extra drain');
    await line.getByLabel('Unit').fill('m');
    await line.getByLabel('Qty').fill('20');
    await line.getByLabel('Rate').fill('80');
    await save(line);
    const lines = detail.getByRole('table', { name: 'Lines' });
    await lines.getByRole('row', { name: /Omit work 1\.001 Excavation m3 10 12\.50 -125\.00/ }).waitFor();
    await lines.getByRole('row', { name: 'Total 1,475.00' }).waitFor();

    await actions.getByRole('button', { name: 'Submit' }).click();
    await actions.getByRole('button', { name: 'Approve' }).click();
    const approve = page.getByRole('dialog', { name: 'Approve VO-001' });
    await approve.getByRole('button', { name: 'Approve' }).click();
    await approve.waitFor({ state: 'detached' });
    await detail.getByText(/^approved \d{4}-\d{2}-\d{2}$/).waitFor();
    await page.getByLabel('Variations by status').getByText('Approved: 1').waitFor();
    await screenshot(page, 'variations-approved');

    // The BOQ shows the Variations bill with both lines as items.
    await openWindow(page, 'BOQ workspace');
    const boq = page.getByRole('grid', { name: 'Bill of quantities' });
    await boq.getByText(/Variations/).first().waitFor();
    await boq.getByRole('row', { name: /VO-001\.1/ }).waitFor();
    await boq.getByRole('row', { name: /VO-001\.2.*Extra drain/ }).waitFor();

    // Reopened, the items leave the BOQ.
    await openWindow(page, 'Variations');
    await page.getByRole('grid', { name: 'Variations' }).getByRole('row', { name: /VO-001/ }).click();
    await actions.getByRole('button', { name: 'Reopen' }).click();
    await page.getByLabel('Variations by status').getByText('Pending: 1').waitFor();
    await openWindow(page, 'BOQ workspace');
    await boq.getByRole('row', { name: /1\.001/ }).waitFor();
    await until(async () => (await boq.getByRole('row', { name: /VO-001\./ }).count()) === 0, 'the reopened variation leaving the BOQ');

    // The register workbook through the path chooser.
    await openWindow(page, 'Variations');
    await exportButton.click();
    assert.equal(await page.getByRole('dialog', { name: 'Save as' }).getByLabel('File name').inputValue(), 'P-100 VO register.xlsx');
    const file = join(server.dir, 'P-100 VO register.xlsx');
    await chooseFile(page, file);
    await until(() => existsSync(file), 'the register workbook');
    const sheets = execFileSync('/usr/bin/python3', ['-c', 'import sys, openpyxl; print(",".join(openpyxl.load_workbook(sys.argv[1]).sheetnames))', file], { encoding: 'utf8' });
    assert.deepEqual(sheets.trim().split(',').sort(), ['VO lines', 'VO register']);

    // A stale save of the header shows the conflict text.
    await page.getByRole('grid', { name: 'Variations' }).getByRole('row', { name: /VO-001/ }).click();
    await actions.getByRole('button', { name: 'Edit header…' }).click();
    const edit = page.getByRole('dialog', { name: 'Variation VO-001' });
    await edit.getByLabel('Reason').fill('Site instruction 4');
    const version = await ok(server, 'project_version_of', { projectId: project.id });
    await ok(server, 'save_milestone', { projectId: project.id, version, milestone: { no: 'X', description: '', evidence: '', evidenceRef: '' } });
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.getByRole('alert').filter({ hasText: 'Someone saved a newer copy. The latest data is shown — please apply your change again.' }).waitFor();
    await edit.getByRole('button', { name: 'Cancel' }).click();

    // Two instructions overrun the provisional sum.
    await openWindow(page, 'PS, schedule works & cost plus');
    const sums = page.getByRole('table', { name: 'Sums' });
    await sums.getByRole('row', { name: /2\.001 .* 5,000\.00/ }).waitFor();
    for (const [ref, amount] of [
      ['PSI-1', '3,000.00'],
      ['PSI-2', '2,500.00'],
    ]) {
      await page.getByRole('button', { name: 'New instruction' }).click();
      const dialog = page.getByRole('dialog', { name: 'New instruction' });
      await dialog.getByLabel('Reference').fill(ref);
      await dialog.getByLabel('Amount').fill(amount);
      await save(dialog);
    }
    const sum = sums.getByRole('row', { name: /2\.001/ });
    await sum.getByRole('cell', { name: '5,500.00' }).waitFor();
    await sum.getByRole('cell', { name: '-500.00' }).waitFor();
    await sum.getByRole('img', { name: 'Check' }).waitFor();
    await page.getByRole('table', { name: 'Instructions' }).getByRole('row', { name: /PSI-2 .*2\.001.*2,500\.00/ }).waitFor();

    // A claim without evidence asks first; yes claims the item's quantity in the draft application.
    await openWindow(page, 'Milestone payment application');
    const milestones = page.getByRole('table', { name: 'Milestones' });
    await milestones.getByRole('row', { name: /^X/ }).waitFor();
    await page.getByRole('button', { name: 'New milestone' }).click();
    const milestone = page.getByRole('dialog', { name: 'New milestone' });
    assert.equal(await milestone.getByLabel('No.').inputValue(), 'M2');
    await pickItem(milestone, '1.001', '1.001 — Excavation');
    await save(milestone);
    const row = milestones.getByRole('row', { name: /^M2/ });
    await row.getByRole('cell', { name: '1,250.00' }).waitFor();
    const question = page.getByRole('dialog', { name: 'Confirm' });
    await row.getByRole('button', { name: 'Claim' }).click();
    await question.getByText('This milestone is not recorded as achieved with evidence. Claim it anyway?').waitFor();
    await question.getByRole('button', { name: 'Yes' }).click();
    await page.getByRole('alert').filter({ hasText: 'There is no draft application to claim in. Start one in Payment applications.' }).waitFor();

    await ok(server, 'start_next_period', { projectId: project.id, version: await ok(server, 'project_version_of', { projectId: project.id }), cutoff: null });
    await openWindow(page, 'Variations');
    await openWindow(page, 'Milestone payment application');
    await row.getByRole('button', { name: 'Claim' }).click();
    await question.getByRole('button', { name: 'No' }).click();
    await question.waitFor({ state: 'detached' });
    await row.getByRole('button', { name: 'Claim' }).click();
    await question.getByRole('button', { name: 'Yes' }).click();
    await row.getByRole('cell', { name: '100', exact: true }).waitFor();
    await screenshot(page, 'milestones-claimed');
  } catch (error) {
    if (page) await screenshot(page, 'change-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a read-only user sees no editing controls in the change windows', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBoq(server, project.id);
    let version = await ok(server, 'project_version_of', { projectId: project.id });
    const id = await ok(server, 'save_variation', {
      projectId: project.id,
      version,
      header: { id: null, ref: 'VO-001', title: 'Drainage', reason: '', date: '2025-01-10', integration: 'separate', billId: null },
    });
    version = await ok(server, 'project_version_of', { projectId: project.id });
    await ok(server, 'save_vo_line', { variationId: id, version, line: { id: null, boqItemId: null, description: 'Drain', unit: 'm', qty: '2', rate: '5', mode: 'add' } });
    const items = (await ok(server, 'load_boq', { projectId: project.id })).items;
    version = await ok(server, 'project_version_of', { projectId: project.id });
    await ok(server, 'save_milestone', { projectId: project.id, version, milestone: { no: 'M1', description: 'Handover', itemId: items[0].id, evidence: '', evidenceRef: '' } });
    const created = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: project.id, userIds: [created] });
    await call(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openWindow(page, 'Variations');
    await page.getByRole('grid', { name: 'Variations' }).getByRole('row', { name: /VO-001/ }).click();
    await page.getByRole('table', { name: 'Lines' }).getByRole('row', { name: 'Total 10.00' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'New variation' }).count(), 0);
    assert.equal(await page.getByRole('toolbar', { name: 'Variation actions' }).count(), 0);
    assert.equal(await page.getByRole('table', { name: 'Lines' }).getByRole('button').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Export register…' }).isDisabled(), false);

    await openWindow(page, 'PS, schedule works & cost plus');
    await page.getByRole('table', { name: 'Sums' }).getByRole('row', { name: /2\.001/ }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'New instruction' }).count(), 0);

    await openWindow(page, 'Milestone payment application');
    await page.getByRole('table', { name: 'Milestones' }).getByRole('row', { name: /^M1/ }).waitFor();
    assert.equal(await page.getByRole('table', { name: 'Milestones' }).getByRole('button').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'New milestone' }).count(), 0);
  } catch (error) {
    if (page) await screenshot(page, 'change-read-only-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
