// Windows at 1280×800 with the details pane on: each shows the last column of
// its tables, or a horizontal scrollbar that sits within the visible window.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

/** The tables under `root` whose last column is neither in view nor reachable by a visible scrollbar. */
function hiddenEnds(root) {
  const visible = (el) => {
    let r = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const b = a.getBoundingClientRect();
      r = { left: Math.max(r.left, b.left), top: Math.max(r.top, b.top), right: Math.min(r.right, b.right), bottom: Math.min(r.bottom, b.bottom) };
    }
    return r;
  };
  const out = [];
  for (const table of root.querySelectorAll('table')) {
    if (!table.getClientRects().length) continue;
    const row = table.querySelector('thead tr') ?? table.querySelector('tr');
    const last = row?.lastElementChild;
    if (!last) continue;
    const end = last.getBoundingClientRect();
    if (end.right <= visible(last).right + 1) continue;
    let scroller = table.parentElement;
    while (scroller && !(['auto', 'scroll'].includes(getComputedStyle(scroller).overflowX) && scroller.scrollWidth > scroller.clientWidth)) {
      scroller = scroller.parentElement;
    }
    if (scroller) {
      const box = scroller.getBoundingClientRect();
      const around = visible(scroller);
      if (box.bottom <= around.bottom + 1 && box.right <= around.right + 1) continue;
    }
    out.push(`${table.getAttribute('aria-label') ?? 'table'}: "${last.textContent}" ends at ${Math.round(end.right)}`);
  }
  return out;
}

test('each window at 1280×800 with the details pane shows its last column or a visible scrollbar', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  const failures = [];
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id);
    const version = async () => (await call(server, 'project_version_of', { projectId: project.id })).body;
    const saved = await call(server, 'save_register_row', {
      projectId: project.id, version: await version(), register: 'risk',
      row: { ref: '', status: '', values: { description: 'Late steel deliveries from the mill in the second quarter', response: 'Order early' } },
    });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('region', { name: 'Details' }).waitFor();
    const open = async (title) => {
      await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: title, exact: true }).click();
      await page.getByRole('heading', { name: title, level: 1 }).waitFor();
    };
    const check = async (what, root = page.locator('section.window')) => {
      await page.locator('table').first().waitFor();
      const hidden = await root.evaluate(hiddenEnds);
      if (hidden.length) {
        failures.push(`${what}: ${hidden.join('; ')}`);
        await screenshot(page, `layout-${what.replace(/\W+/g, '-')}`);
      }
    };

    await open('Commercial registers');
    await check('Registers');
    await open('Contractual notices');
    await check('Notices');
    await open('Quotation comparison');
    await check('Quotations');
    await open('CVR – cost & value');
    await check('CVR');
    await open('Thresholds & issues');
    await check('Thresholds & issues');
    await open('Cost dashboard');
    await page.getByRole('button', { name: 'Inputs…' }).click();
    await check('Dashboard inputs', page.getByRole('dialog').first());
    await page.keyboard.press('Escape');
    await page.getByRole('menuitem', { name: 'Tools' }).click();
    await page.getByRole('menuitem', { name: 'Forensic compare…' }).click();
    await check('Forensic compare', page.getByRole('dialog').first());
    assert.deepEqual(failures, []);
  } catch (error) {
    if (page) await screenshot(page, 'layout-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
