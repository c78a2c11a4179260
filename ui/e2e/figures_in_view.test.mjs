// At 1280×800 the figures of a table stay in view beside long texts and the
// controls of a row stay inside the table's frame: a variation's lines with a
// 150-character description, and a bill's Save button in the tender table.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const openWindow = (page, title) => page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: title, exact: true }).click();
const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });

/** Whether the box lies inside the frame, horizontally. */
const within = (box, frame) => box.x >= frame.x - 1 && box.x + box.width <= frame.x + frame.width + 1;

test('long texts wrap and row controls stay in the frame at 1280×800', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    for (const no of ['1', '2', '3']) {
      const bill = (await seedBill(server, project.id, { no, name: `Bill number ${no} with a longer name` })).bills.find((b) => b.no === no);
      await seedRows(server, project.id, bill.id, [row(`${no}.1`, 'Excavation', '100', '1250000.5')]);
    }
    const long = `Supply and install ${'reinforced concrete drainage channel with cast iron grating '.repeat(3)}`.slice(0, 150);
    let version = (await ok(server, 'load_boq', { projectId: project.id })).version;
    const variation = await ok(server, 'save_variation', {
      projectId: project.id,
      version,
      header: { id: null, ref: 'VO-001', title: 'Drainage', reason: '', date: '2026-03-01', integration: 'separate', billId: null },
    });
    version = (await ok(server, 'load_boq', { projectId: project.id })).version;
    await ok(server, 'save_vo_line', {
      variationId: variation,
      version,
      line: { id: null, boqItemId: null, itemRef: null, description: long, unit: 'm', qty: '120', rate: '1250000.5', mode: 'add', originalRate: null },
    });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');

    // The variation's lines: the description wraps, Unit to Amount and the total stay in view.
    await openWindow(page, 'Variations');
    await page.getByRole('row', { name: /VO-001/ }).first().click();
    const detail = page.getByRole('region', { name: 'Variation', exact: true });
    const lines = detail.getByRole('table', { name: 'Lines' });
    await lines.getByText(long).waitFor();
    const frame = await detail.boundingBox();
    for (const header of ['Unit', 'Qty', 'Rate', 'Amount']) {
      assert.ok(within(await lines.getByRole('columnheader', { name: header, exact: true }).boundingBox(), frame), header);
    }
    assert.ok(within(await lines.getByRole('row', { name: /^Total/ }).getByRole('cell').last().boundingBox(), frame), 'the total');
    await screenshot(page, 'variation-long-description');

    // The tender table: bill 3's Save button inside the frame, and the Bill column still in view after it is clicked.
    await openWindow(page, 'Tender estimate & adjudication');
    const grid = page.getByRole('grid', { name: 'Tender' });
    await grid.getByLabel('Profit % of 3 Bill number 3 with a longer name').fill('15');
    const save = grid.getByRole('button', { name: 'Save 3 Bill number 3 with a longer name' });
    const tableFrame = await page.locator('.tender-table .grid-scroll').boundingBox();
    assert.ok(within(await save.boundingBox(), tableFrame), 'the Save button');
    await save.click();
    await save.waitFor({ state: 'detached' });
    const billCell = grid.getByRole('row', { name: /^3 Bill number 3/ }).getByRole('gridcell').first();
    assert.ok(within(await billCell.boundingBox(), tableFrame), 'the Bill column');
    await screenshot(page, 'tender-bill-saved');
  } catch (error) {
    if (page) await screenshot(page, 'figures-in-view-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
