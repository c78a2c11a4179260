// A subcontract certificate read at 1280 × 800: a line on an item with a long
// description wraps it, the line's figures and the summary stay in view and
// formatted, typing a quantity to date keeps the header's buttons in view, and
// the subcontract list shows its names and figures whole.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const LONG = `Piling: bored cast-in-place reinforced concrete piles ${'including boring, reinforcement cages, concrete and trimming of heads, '.repeat(6)}complete`.slice(0, 420);

/** Whether the element's box lies wholly inside the viewport. */
const inView = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
  });

/** Whether the element's text shows whole: nothing of it clipped by its own box. */
const whole = (locator) => locator.evaluate((el) => el.scrollWidth <= el.clientWidth + 1);

test('a subcontract certificate reads whole at 1280 × 800', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const bill = await seedBill(server, project.id);
    const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm', qty, rate, remarks: '', isSubItem: false, isSummary: false });
    const view = await seedRows(server, project.id, bill.bills[0].id, [row('1.001', LONG, '1000', '95')]);
    const version = () => ok(server, 'project_version_of', { projectId: project.id });
    const pool = await ok(server, 'save_subcontractor', {
      subcontractor: { id: null, name: 'Al Noor Piling and Foundations Contracting', trade: '', contact: '', phone: '', email: '', crNo: '', vatNo: '', rating: 2, notes: '' },
    });
    const defaults = await ok(server, 'subcontract_defaults', { projectId: project.id });
    const sc = await ok(server, 'save_subcontract', { projectId: project.id, version: await version(), subcontract: { ...defaults, subcontractorId: pool, package: 'Piling' } });
    await ok(server, 'assign_sc_items', { subcontractId: sc, version: await version(), itemIds: [view.items[0].id], splitPct: null, splitQty: null });
    await ok(server, 'start_sc_cert', { subcontractId: sc, version: await version(), cutoff: '2026-01-31' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'Subcontractors', exact: true }).click();
    const list = page.getByRole('grid', { name: 'Subcontracts' });
    const listed = list.getByRole('row', { name: /SC-001/ });
    for (const text of ['Al Noor Piling and Foundations Contracting', '95,000.00']) {
      const cell = listed.getByRole('gridcell', { name: text, exact: true });
      assert.equal(await whole(cell), true, `${text} shown whole in the list`);
    }
    await listed.click();
    await page.getByRole('tablist', { name: 'Subcontract' }).getByRole('tab', { name: 'Certificates' }).click();
    await page.getByRole('button', { name: /^No\. 1 · Draft/ }).click();
    const lines = page.getByRole('table', { name: 'Certificate lines' });
    const line = lines.getByRole('row').nth(1);
    const cells = line.getByRole('cell');
    // The lines come after the certificate's head: read them once the first is drawn.
    await line.getByRole('cell', { name: '1.001', exact: true }).waitFor();
    assert.deepEqual(
      (await cells.allInnerTexts()).filter((_, i) => i !== 1 && i !== 7).map((t) => t.trim()),
      ['1.001', 'm', '1,000', '95.00', '0', '0', '0.00'],
    );
    assert.equal(await inView(cells.nth(1)), true, 'the description wraps in view');
    for (const header of ['Unit', 'Rate', 'To date', 'Amount']) assert.equal(await inView(lines.getByRole('columnheader', { name: header })), true, header);
    const summary = page.getByRole('table', { name: 'Certificate summary' });
    for (const label of [/^A\s+Work done/, /^Amount due/]) assert.equal(await inView(summary.getByRole('row', { name: label })), true, String(label));

    await page.getByLabel('To date 1.001').fill('400');
    await page.getByLabel('To date 1.001').press('Enter');
    await line.getByRole('cell', { name: '38,000.00', exact: true }).waitFor();
    for (const name of ['Submit', 'Export…']) assert.equal(await inView(page.getByRole('button', { name, exact: true })), true, `${name} in view`);
    assert.equal(await inView(summary.getByRole('row', { name: /Amount due/ })), true, 'Amount due in view after typing');
    await screenshot(page, 'sc-certificate-1280');
  } catch (error) {
    if (page) await screenshot(page, 'sc-certificate-1280-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
