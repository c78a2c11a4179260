// Windows at 1280×800 with the details pane on, over the demo projects made
// real-size (long names and texts, many suppliers, big figures): each shows the
// last column of its tables, or a horizontal scrollbar that sits within the
// visible window, and no tab label wraps.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

/**
 * Resolves once `root`'s tables lay out alike in two frames running (fitted
 * columns and measured heights settle in the frames after the first paint).
 */
async function settled(root) {
  const shape = () =>
    [...root.querySelectorAll('table, [role="grid"]')]
      .map((t) => [...(t.querySelector('thead tr, [role="row"]')?.children ?? [])].map((c) => c.getBoundingClientRect().width).join(',') + `/${t.scrollWidth}x${t.scrollHeight}`)
      .join('|');
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  let before = shape();
  for (;;) {
    await frame();
    await frame();
    const now = shape();
    if (now === before) return;
    before = now;
  }
}

/**
 * What `root` hides: a wrapped tab label, a cut last cell, a table whose last
 * column is neither in view nor reachable by a scrollbar of its own frame that
 * sits within the visible window (`asPage`: a document that scrolls whole).
 */
function hiddenEnds(root, asPage = false) {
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
  // The table scrolls in a frame of its own: nothing else shown scrolls away with it.
  const shown = (el) => [...el.children].filter((c) => c.getClientRects().length).length;
  const ownFrame = (table, scroller) => {
    if (table.contains(scroller)) return true;
    for (let a = table.parentElement; a !== scroller; a = a.parentElement) if (shown(a) > 1) return false;
    return shown(scroller) === 1;
  };
  const out = [];
  for (const tab of root.querySelectorAll('[role="tab"]')) {
    const lines = Math.round(tab.getBoundingClientRect().height / parseFloat(getComputedStyle(tab).lineHeight || '20'));
    if (tab.getClientRects().length && lines > 2) out.push(`tab "${tab.textContent}" wraps`);
  }
  // Tables and the windowed grid, whose header row is the first of its rows.
  for (const table of root.querySelectorAll('table, [role="grid"]:not(table)')) {
    if (!table.getClientRects().length) continue;
    const row = table.querySelector('thead tr') ?? table.querySelector('tr, [role="row"]');
    const last = row?.lastElementChild;
    if (!last) continue;
    // A last cell whose content is cut counts as hidden wherever it sits.
    const cut = [...table.querySelectorAll('tbody tr')].slice(0, 5).map((r) => r.lastElementChild).find((c) => c && c.scrollWidth > c.clientWidth + 1);
    if (cut) {
      out.push(`${table.getAttribute('aria-label') ?? 'table'}: last cell "${cut.textContent}" cut (${cut.scrollWidth} > ${cut.clientWidth})`);
      continue;
    }
    const end = last.getBoundingClientRect();
    if (end.right <= visible(last).right + 1) continue;
    // The windowed grid scrolls inside itself; a table in a frame around it.
    const inner = table.tagName === 'TABLE' ? null : table.querySelector('.vgrid-scroll');
    let scroller = inner && inner.scrollWidth > inner.clientWidth ? inner : table.parentElement;
    while (scroller && !(['auto', 'scroll'].includes(getComputedStyle(scroller).overflowX) && scroller.scrollWidth > scroller.clientWidth)) {
      scroller = scroller.parentElement;
    }
    if (scroller && (asPage || ownFrame(table, scroller))) {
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
  const ok = async (command, args) => {
    const { status, body } = await call(server, command, args);
    assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
    return body;
  };
  try {
    await seedProject(server);
    const [projectId] = await ok('add_demo_projects', {});
    const version = async () => ok('project_version_of', { projectId });

    // Long texts in a register.
    await ok('save_register_row', {
      projectId, version: await version(), register: 'risk',
      row: { ref: '', status: '', values: { description: 'Late steel deliveries from the mill in the second quarter, with the crane booking lost', response: 'Order early from a second mill and rebook the crane for the third quarter' } },
    });
    // A package quoted by seven suppliers with long names, at tender-size rates.
    const [pack] = await ok('list_quote_packages', { projectId });
    for (const name of ['Consolidated Gulf Reinforcement Trading LLC', 'Emirates Structural Steel Fabrication Co.', 'Al Noor Building Materials and Contracting', 'Northern Ready-Mix Concrete Industries']) {
      await ok('save_quote_supplier', { packageId: pack.id, version: await version(), supplier: { name, discountPct: '2.5', notes: '' } });
    }
    const view = await ok('get_quote_package', { id: pack.id });
    const edits = view.lines.flatMap((line, i) => view.suppliers.map((s, j) => ({ lineId: line.id, supplierId: s.input.id, rate: String(1_250_000 + 7_919 * (i + 1) * (j + 1)) + '.75' })));
    await ok('set_quote_prices', { packageId: pack.id, version: await version(), edits });
    // The issues the thresholds raise.
    await ok('refresh_issues', { projectId });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'DEMO-ST');
    await page.getByRole('region', { name: 'Details' }).waitFor();
    const open = async (title) => {
      await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: title, exact: true }).click();
      await page.getByRole('heading', { name: title, level: 1 }).waitFor();
    };
    const check = async (what, root = page.locator('section.window'), asPage = false) => {
      await root.locator('table, [role="grid"]').first().waitFor();
      await root.evaluate(settled);
      const hidden = await root.evaluate(hiddenEnds, asPage);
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
    await page.getByRole('table', { name: 'Packages' }).getByRole('button', { name: pack.name }).click();
    await page.getByRole('table', { name: 'Price grid' }).waitFor();
    await check('Quotations');
    await open('CVR – cost & value');
    await check('CVR');
    await open('Cost report & CVR');
    await check('Cost report');
    await open('Reports');
    await page.getByRole('navigation', { name: 'Reports' }).getByRole('button', { name: 'Cost value reconciliation' }).click();
    await check('CVR preview', page.getByRole('article', { name: 'Report preview' }), true);
    await open('Thresholds & issues');
    await check('Thresholds & issues');
    await open('Cost dashboard');
    await page.getByRole('button', { name: 'Inputs…' }).click();
    await check('Dashboard inputs', page.getByRole('dialog').first());
    await page.keyboard.press('Escape');
    await page.getByRole('menuitem', { name: 'Tools' }).click();
    await page.getByRole('menuitem', { name: 'Forensic compare…' }).click();
    const forensic = page.getByRole('dialog').first();
    await forensic.getByRole('grid', { name: 'Forensic compare' }).waitFor();
    await check('Forensic compare', forensic);
    assert.deepEqual(failures, []);
  } catch (error) {
    if (page) await screenshot(page, 'layout-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
