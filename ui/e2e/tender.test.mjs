// The tender window against the real core: the tender-wide percentages saved
// from the toolbar, a bill's own percentages set, refused and cleared, the
// adjudication workbook written through the path chooser, and what a
// viewer-edition member may do.
import assert from 'node:assert/strict';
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

const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });

/** Two bills at direct cost: 2,500.00 and 1,000.00. */
async function seedBills(server) {
  const project = await seedProject(server);
  const first = (await seedBill(server, project.id, { no: '1', name: 'Substructure' })).bills[0];
  await seedRows(server, project.id, first.id, [row('1.1', 'Excavation', '100', '25')]);
  const second = (await seedBill(server, project.id, { no: '2', name: 'Frame' })).bills.find((b) => b.no === '2');
  await seedRows(server, project.id, second.id, [row('2.1', 'Concrete', '10', '100')]);
  return project;
}

async function openTender(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Tender estimate & adjudication' }).click();
  await page.getByRole('grid', { name: 'Tender' }).waitFor();
}

async function exportTo(page, path) {
  await page.getByRole('button', { name: 'Export adjudication…' }).click();
  const chooser = page.getByRole('dialog', { name: 'Save as' });
  await until(async () => (await chooser.getByLabel('File name').inputValue()) === 'P-100 tender adjudication.xlsx', 'the proposed file name');
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Save', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
  await until(() => existsSync(path), 'the workbook');
}

test('tender percentages, a bill overridden, refused and cleared, and the adjudication workbook', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    await seedBills(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openTender(page);
    const grid = page.getByRole('grid', { name: 'Tender' });
    const bill = (name) => grid.getByRole('row', { name: new RegExp(`^${name}`) });

    const toolbar = page.getByRole('toolbar', { name: 'Tender' });
    assert.equal(await toolbar.getByRole('button', { name: 'Save' }).count(), 0);
    for (const [label, value] of [
      ['Head-office overheads %', '12.5'],
      ['Risk %', '3'],
      ['Profit %', '7.25'],
    ]) {
      await toolbar.getByLabel(label, { exact: true }).fill(value);
    }
    await toolbar.getByRole('button', { name: 'Save' }).click();
    await bill('1 Substructure').filter({ hasText: '3,106.90' }).waitFor();
    assert.deepEqual((await bill('1 Substructure').getByRole('gridcell').allInnerTexts()).slice(-6), ['312.50', '84.38', '210.02', '3,106.90', '6.76', '1.2428']);
    assert.equal(await grid.getByLabel('OH % of 2 Frame').getAttribute('placeholder'), '12.5');
    await bill('2 Frame').filter({ hasText: '1,242.76' }).waitFor();

    // A mistyped bill percentage is refused and stays in its input.
    await grid.getByLabel('OH % of 2 Frame').fill('ten');
    await grid.getByRole('button', { name: 'Save 2 Frame' }).click();
    await page.getByRole('alert').filter({ hasText: 'Overheads must be a number.' }).waitFor();
    assert.equal(await grid.getByLabel('OH % of 2 Frame').inputValue(), 'ten');

    await grid.getByLabel('OH % of 2 Frame').fill('10');
    await grid.getByLabel('Risk % of 2 Frame').fill('5');
    await grid.getByLabel('Profit % of 2 Frame').fill('8');
    await grid.getByRole('button', { name: 'Save 2 Frame' }).click();
    await bill('2 Frame').filter({ hasText: '1,247.40' }).waitFor();
    await grid.getByRole('button', { name: 'Save 2 Frame' }).waitFor({ state: 'detached' });
    const total = grid.getByRole('row', { name: /^Total/ });
    await total.filter({ hasText: '4,354.30' }).waitFor();
    assert.equal(await total.locator('td').first().evaluate((e) => getComputedStyle(e).fontWeight), '700');
    await screenshot(page, 'tender-example');

    for (const label of ['OH %', 'Risk %', 'Profit %']) await grid.getByLabel(`${label} of 2 Frame`).fill('');
    await grid.getByRole('button', { name: 'Save 2 Frame' }).click();
    await bill('2 Frame').filter({ hasText: '1,242.76' }).waitFor();
    assert.equal(await grid.getByLabel('Risk % of 2 Frame').inputValue(), '');

    await exportTo(page, join(server.dir, 'P-100 tender adjudication.xlsx'));
    assert.equal(await page.getByRole('alert').count(), 0);
  } catch (error) {
    if (page) await screenshot(page, 'tender-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a viewer-edition member sees the tender without changing controls and exports it', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedBills(server);
    const vera = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['estimator'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: project.id, userIds: [vera] });
    await call(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openTender(page);
    const grid = page.getByRole('grid', { name: 'Tender' });
    await grid.getByRole('row', { name: /^1 Substructure/ }).filter({ hasText: '2,500.00' }).waitFor();
    const toolbar = page.getByRole('toolbar', { name: 'Tender' });
    for (const input of [toolbar.getByLabel('Risk %', { exact: true }), grid.getByLabel('Risk % of 1 Substructure')]) {
      assert.equal(await input.isDisabled(), true);
    }
    assert.equal(await page.getByRole('button', { name: /^Save/ }).count(), 0);
    await exportTo(page, join(server.dir, 'viewer.xlsx'));
  } catch (error) {
    if (page) await screenshot(page, 'tender-viewer-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('the money columns show the largest tender whole at 1280 px, with and without the details pane', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const first = (await seedBill(server, project.id, { no: '1', name: 'Substructure and frame' })).bills[0];
    await seedRows(server, project.id, first.id, [row('1.1', 'Concrete', '1000000', '25.4567')]);
    await ok(server, 'save_tender', {
      projectId: project.id,
      version: await ok(server, 'project_version_of', { projectId: project.id }),
      overheadsPct: '12.5',
      riskPct: '3',
      profitPct: '7.25',
      notes: '',
    });
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openTender(page);
    const grid = page.getByRole('grid', { name: 'Tender' });
    await grid.getByRole('row', { name: /^Total/ }).filter({ hasText: /31,636,\d{3}\.\d\d/ }).waitFor();

    // Every figure (direct cost, overheads, risk, profit, tender, margin, factor) is shown whole.
    const clipped = () =>
      grid.evaluate((table) =>
        [...table.querySelectorAll('tbody tr, tfoot tr')].flatMap((tr) =>
          [1, 5, 6, 7, 8, 9, 10].map((i) => tr.children[i]).filter((td) => td && td.scrollWidth > td.clientWidth).map((td) => td.textContent),
        ),
      );
    for (const pane of ['on', 'off']) {
      assert.deepEqual(await clipped(), [], `nothing cut with the details pane ${pane}`);
      const last = await grid.evaluate((table) => {
        const cell = table.querySelector('thead th:last-child').getBoundingClientRect();
        const scroll = table.parentElement;
        const box = scroll.getBoundingClientRect();
        return { right: cell.right, edge: box.right, bottom: box.bottom, height: window.innerHeight, scrolls: scroll.scrollWidth > scroll.clientWidth };
      });
      assert.ok(last.right <= last.edge || (last.scrolls && last.bottom <= last.height), `the last column or a scrollbar with the details pane ${pane}`);
      await screenshot(page, `tender-wide-figures-pane-${pane}`);
      if (pane === 'on') {
        await page.getByRole('menuitem', { name: 'View' }).click();
        await page.getByRole('menuitem', { name: 'Bottom details pane' }).click();
        await page.getByRole('region', { name: 'Details' }).waitFor({ state: 'detached' });
      }
    }
  } catch (error) {
    if (page) await screenshot(page, 'tender-wide-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
