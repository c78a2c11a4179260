// The quotation comparison window against the real core: a package built
// through the window (BOQ items, three suppliers, their prices), the lowest
// supplier in green and the plugged total with its count, a recommendation,
// adopting a supplier's rates into the BOQ with a markup, the conflict met
// after another session's change, and what a viewer-edition member may do.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const ITEMS = [
  ['Q1', 'Floor tiles', 'm2', '10'],
  ['Q2', 'Wall tiles', 'm2', '3.333'],
  ['Q3', 'Skirting', 'm', '2'],
].map(([ref, description, unit, qty]) => ({ billNo: null, ref, description, unit, qty, rate: '', remarks: '', isSubItem: false, isSummary: false }));

async function seedItems(server) {
  const project = await seedProject(server);
  const bill = (await seedBill(server, project.id)).bills[0];
  await seedRows(server, project.id, bill.id, ITEMS);
  return project;
}

async function openQuotations(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Quotation comparison' }).click();
  await page.getByRole('table', { name: 'Packages' }).waitFor();
}

async function addSupplier(page, name, discount) {
  await page.getByRole('button', { name: 'Add supplier' }).click();
  const form = page.getByRole('dialog', { name: 'New supplier' });
  await form.getByLabel('Supplier').fill(name);
  await form.getByLabel('Discount %').fill(discount);
  await form.getByRole('button', { name: 'Save' }).click();
  await form.waitFor({ state: 'detached' });
  await page.getByRole('table', { name: 'Price grid' }).getByRole('columnheader', { name: name, exact: true }).waitFor();
}

const PRICES = [
  ['A', 'Q1', '5'],
  ['B', 'Q1', '4.5'],
  ['B', 'Q2', '2.5'],
  ['C', 'Q2', '2.6'],
];

test('a package built in the window: lowest supplier, plugs, recommendation and adoption into the BOQ', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedItems(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openQuotations(page);
    await page.getByText('No packages yet.').waitFor();
    await page.getByText('Select a package.').waitFor();

    await page.getByRole('button', { name: 'New package' }).click();
    const created = page.getByRole('dialog', { name: 'New package' });
    await created.getByLabel('Package (trade)').fill('Tiling');
    await created.getByRole('button', { name: 'Create' }).click();
    await page.getByRole('heading', { name: 'Tiling' }).waitFor();
    await page.getByText('Add BOQ items (or lines) and suppliers, then type their rates.').waitFor();

    await page.getByRole('button', { name: 'Add BOQ items…' }).click();
    const picker = page.getByRole('dialog', { name: 'Add BOQ items' });
    assert.equal(await picker.getByRole('button', { name: 'Add 0' }).isDisabled(), true);
    for (const [ref] of ITEMS.map((i) => [i.ref])) await picker.getByRole('checkbox', { name: new RegExp(ref) }).check();
    await picker.getByRole('button', { name: 'Add 3' }).click();
    await picker.waitFor({ state: 'detached' });

    await addSupplier(page, 'A', '0');
    await addSupplier(page, 'B', '10');
    await addSupplier(page, 'C', '0');
    const grid = page.getByRole('table', { name: 'Price grid' });
    for (const [supplier, ref, rate] of PRICES) await grid.getByLabel(`${supplier} rate of ${ref}`).fill(rate);
    await page.getByRole('button', { name: 'Save prices' }).click();
    await page.getByRole('button', { name: 'Save prices' }).waitFor({ state: 'detached' });

    const plugged = grid.getByRole('row', { name: /^Plugged \(missing prices\)/ });
    await plugged.getByText('8.67 (1)').waitFor();
    const normalised = grid.getByRole('row', { name: /^Normalised \(after discount\)/ });
    await normalised.getByText('48.00').waitFor();
    assert.match(await grid.getByRole('columnheader', { name: 'B', exact: true }).getAttribute('class'), /is-lowest/);
    assert.doesNotMatch(await grid.getByRole('columnheader', { name: 'A', exact: true }).getAttribute('class'), /is-lowest/);
    assert.match(await grid.getByLabel('B rate of Q1').getAttribute('class'), /is-line-lowest/);
    const lowestColour = await grid.getByLabel('B rate of Q1').evaluate((e) => getComputedStyle(e).fontWeight);
    assert.equal(lowestColour, '700');
    await page.getByRole('table', { name: 'Packages' }).getByRole('row', { name: /Tiling\s*3\s*B 48\.00\s*Open/ }).waitFor();
    await screenshot(page, 'quotations-example');

    await grid.getByRole('button', { name: 'Recommend C' }).click();
    await grid.getByRole('columnheader', { name: 'C ★' }).waitFor();

    await grid.getByRole('button', { name: 'Adopt B' }).click();
    const adopt = page.getByRole('dialog', { name: "Adopt B's rates" });
    assert.equal(await adopt.getByLabel('Markup %').inputValue(), '0');
    await adopt.getByLabel('Markup %').fill('12.5');
    await adopt.getByRole('button', { name: 'Adopt' }).click();
    await page.getByText('2 BOQ rate(s) updated.').waitFor();
    const boq = await ok(server, 'load_boq', { projectId: project.id });
    assert.deepEqual(
      boq.items.map((i) => [i.ref, i.rate]),
      [
        ['Q1', '5.0625'],
        ['Q2', '2.8125'],
        ['Q3', '0'],
      ],
    );

    // Another session changes the project; this page's next save meets the newer copy.
    const pkg = (await ok(server, 'list_quote_packages', { projectId: project.id }))[0];
    const { version } = await ok(server, 'load_boq', { projectId: project.id });
    await ok(server, 'save_quote_supplier', { packageId: pkg.id, version, supplier: { id: null, name: 'D', subcontractorId: null, discountPct: '0', notes: '' } });
    await grid.getByLabel('A rate of Q3').fill('7');
    await page.getByRole('button', { name: 'Save prices' }).click();
    await page.getByRole('alert').filter({ hasText: 'Someone saved a newer copy. The latest data is shown — please apply your change again.' }).waitFor();
    await grid.getByRole('columnheader', { name: 'D', exact: true }).waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'quotations-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a viewer-edition member sees the comparison with its inputs disabled and no write buttons', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedItems(server);
    let version = (await ok(server, 'load_boq', { projectId: project.id })).version;
    const pkg = await ok(server, 'save_quote_package', { projectId: project.id, version, input: { id: null, name: 'Tiling', notes: '', status: 'open', recommended: null } });
    const boq = await ok(server, 'load_boq', { projectId: project.id });
    await ok(server, 'add_quote_items', { packageId: pkg, version: boq.version, itemIds: boq.items.map((i) => i.id) });
    version = (await ok(server, 'load_boq', { projectId: project.id })).version;
    await ok(server, 'save_quote_supplier', { packageId: pkg, version, supplier: { id: null, name: 'A', subcontractorId: null, discountPct: '0', notes: '' } });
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
    await openQuotations(page);
    await page.getByRole('table', { name: 'Packages' }).getByRole('button', { name: 'Tiling' }).click();
    const grid = page.getByRole('table', { name: 'Price grid' });
    await grid.getByLabel('A rate of Q1').waitFor();
    assert.equal(await grid.getByLabel('A rate of Q1').isDisabled(), true);
    for (const name of ['New package', 'Add BOQ items…', 'Add supplier', 'Recommend A', 'Adopt A']) {
      assert.equal(await page.getByRole('button', { name }).count(), 0, name);
    }
  } catch (error) {
    if (page) await screenshot(page, 'quotations-viewer-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
