// Deleting an item that a certified certificate holds: the confirmation names
// the certificate and what stays as certified; one no certificate holds asks plainly.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const item = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });
const version = (server, projectId) => ok(server, 'project_version_of', { projectId });

test('deleting an item a certified certificate holds says so before it is done', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const view = await seedBill(server, project.id, { no: '1', name: 'Works' });
    const rows = await seedRows(server, project.id, view.bills[0].id, [item('1.001', 'Concrete', '100', '50'), item('1.002', 'Blockwork', '40', '12.25')]);
    const concrete = rows.items[0].id;
    const at = async (periodId, cmd, args) => ok(server, cmd, { periodId, version: await version(server, project.id), ...args });
    const ipc = await ok(server, 'start_next_period', { projectId: project.id, version: await version(server, project.id), cutoff: '2025-01-31' });
    await at(ipc, 'set_period_quantities', { edits: [{ itemId: concrete, which: 'sub', qty: '20' }] });
    await at(ipc, 'transition_period', { action: 'submit', on: '2025-01-31' });
    await at(ipc, 'set_period_quantities', { edits: [{ itemId: concrete, which: 'appr', qty: '20' }] });
    await at(ipc, 'transition_period', { action: 'certify', on: '2025-02-10' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    const grid = page.getByRole('grid', { name: 'Bill of quantities' });
    const deleteButton = page.getByRole('button', { name: 'Delete', exact: true });

    // An item no certificate holds: the plain question.
    await grid.getByRole('row', { name: /1\.002/ }).getByRole('gridcell').first().click();
    await deleteButton.click();
    let dialog = page.getByRole('dialog', { name: 'Delete items' });
    await dialog.getByText('Delete 1 item? Undo restores it.', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });

    await grid.getByRole('row', { name: /1\.001/ }).getByRole('gridcell').first().click();
    await deleteButton.click();
    dialog = page.getByRole('dialog', { name: 'Delete items' });
    await dialog
      .getByText(
        'Delete 1 item? Certified certificate No. 1 holds it: it keeps its figures as certified, and the item leaves the BOQ, the contract sum and every application not yet certified. Undo restores it.',
        { exact: true },
      )
      .waitFor();
    await screenshot(page, 'boq-delete-certified');
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await grid.getByRole('row', { name: /1\.001/ }).waitFor({ state: 'detached' });
  } catch (error) {
    if (page) await screenshot(page, 'boq-delete-certified-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
