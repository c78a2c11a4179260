// Typing straight after "+ Item" on a large bill: the new row is there at
// once and takes every key, while the core's answer is still on its way (the
// page's add_boq_item request is held until the keys are typed).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { largeBillRows, openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

/**
 * Holds the page's next call of `command` until `release()`, which sends it on
 * and stops holding; `seen` resolves once the call is sent.
 */
async function holdCommand(page, command) {
  let open;
  const gate = new Promise((done) => (open = done));
  let sent;
  const seen = new Promise((done) => (sent = done));
  let passed;
  const through = new Promise((done) => (passed = done));
  const pattern = `**/ipc/${command}`;
  await page.route(pattern, async (route) => {
    sent();
    await gate;
    await route.continue();
    passed();
  }, { times: 1 });
  return {
    seen,
    release: async () => {
      open();
      await through;
      await page.unroute(pattern);
    },
  };
}

test('keys typed right after "+ Item" all land in the new row', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const projectId = project.id;
    const first = await seedBill(server, projectId, { no: '1', name: 'Concrete' });
    await seedRows(server, projectId, first.bills[0].id, largeBillRows(5000, 1));
    await seedBill(server, projectId, { no: '2', name: 'External works' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    const grid = page.getByRole('grid', { name: 'Bill of quantities' });
    const row = (name) => grid.getByRole('row', { name });
    const saved = () => page.getByRole('status', { name: 'Save status' }).filter({ hasText: '✓ Saved' }).waitFor();
    const toolbar = page.getByRole('toolbar', { name: 'BOQ', exact: true });

    // An item of the 5,000-item bill selected, "+ Item", then the keys at once.
    await row(/C-3\b/).getByRole('gridcell').nth(1).click();
    const held = await holdCommand(page, 'add_boq_item');
    await toolbar.getByRole('button', { name: '+ Item' }).click();
    await page.keyboard.type('PS.003');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Provisional sum for testing');
    await page.keyboard.press('Enter');
    await held.seen;
    // Before the answer: one new row, holding what was typed, right after the selected item.
    const fresh = row(/PS\.003/);
    await fresh.getByText('Provisional sum for testing').waitFor();
    assert.equal(await row(/PS\.003/).count(), 1);
    await held.release();
    await saved();
    await screenshot(page, 'boq-typing-after-add');

    // Stored as typed, in its place: after C-3 under the same heading.
    const view = (await call(server, 'load_boq', { projectId })).body;
    const at = view.items.findIndex((i) => i.ref === 'PS.003');
    assert.ok(at > 0, 'the typed BOQ ID is stored');
    assert.equal(view.items[at].description, 'Provisional sum for testing');
    assert.equal(view.items[at - 1].ref, 'C-3');
    assert.equal(view.items[at].parentId, view.items[at - 1].parentId);
    assert.equal(view.items.filter((i) => i.ref === '' && i.description === '').length, 0, 'no empty item is left behind');

    // The first item of an empty bill, chosen by its bill row (the grid's last row): the same.
    await row(/PS\.003/).getByRole('gridcell').nth(2).click();
    await page.keyboard.press('Control+End');
    const billRow = row(/Bill 2 — External works/);
    await grid.locator('.vgrid-row.is-selected', { hasText: 'External works' }).waitFor();
    const again = await holdCommand(page, 'add_boq_item');
    await toolbar.getByRole('button', { name: '+ Item' }).click();
    await page.keyboard.type('2.001');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Kerbs');
    await page.keyboard.press('Enter');
    await again.seen;
    await row(/2\.001/).getByText('Kerbs').waitFor();
    await again.release();
    await saved();
    await billRow.getByText('(1 item)').waitFor();
    const after = (await call(server, 'load_boq', { projectId })).body;
    const kerbs = after.items.find((i) => i.ref === '2.001');
    assert.equal(kerbs?.description, 'Kerbs');
    assert.equal(kerbs?.billId, after.bills[1].id);
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
