// The rate analysis window against the real core: an analysis started from
// the item picker, five build-up lines typed through the line form, the markup
// saved, the rate adopted into the BOQ and undone there, a new version, the
// conflict met after another session's change, the productivity library, and
// what a viewer-edition member may do.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const ITEMS = [
  ['A1', 'Blockwork 200 mm thick in cement mortar', 'm2'],
  ['A2', 'Plaster to walls', 'm2'],
].map(([ref, description, unit]) => ({ billNo: null, ref, description, unit, qty: '10', rate: '', remarks: '', isSubItem: false, isSummary: false }));

async function seedItems(server) {
  const project = await seedProject(server);
  const bill = (await seedBill(server, project.id)).bills[0];
  await seedRows(server, project.id, bill.id, ITEMS);
  return project;
}

async function openRateAnalysis(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Rate analysis' }).click();
  await page.getByRole('grid', { name: 'Rate analyses' }).waitFor();
}

async function pickItem(page, text, label) {
  await page.getByRole('combobox', { name: 'BOQ item' }).fill(text);
  await page.getByRole('option', { name: label }).click();
}

// kind, resource, quantity, rate, productivity, waste
const LINES = [
  ['Labour', 'Mason gang', '4', '150', '20', ''],
  ['Labour', 'Foreman', '1', '100', '32', ''],
  ['Material', 'Blocks', '2.5', '10', '', '5'],
  ['Plant', 'Mixer', '1', '1', '8', ''],
  ['Subcontract', 'Scaffold', '1', '500', '0', ''],
];

async function addLine(page, [kind, resource, qty, rate, productivity, waste]) {
  await page.getByRole('button', { name: 'Add line' }).click();
  const form = page.getByRole('dialog', { name: 'Build-up line' });
  assert.equal(await form.getByLabel('Qty per unit', { exact: true }).inputValue(), '1');
  await form.getByLabel('Type', { exact: true }).selectOption(kind);
  await form.getByLabel('Resource', { exact: true }).fill(resource);
  await form.getByLabel('Productivity (output per unit of resource)', { exact: true }).fill(productivity);
  await form.getByLabel(productivity === '' ? 'Qty per unit' : 'Crew / number', { exact: true }).fill(qty);
  await form.getByLabel('Rate', { exact: true }).fill(rate);
  await form.getByLabel('Waste %', { exact: true }).fill(waste);
  await form.getByRole('button', { name: 'Save', exact: true }).click();
  await form.waitFor({ state: 'detached' });
  await page.getByRole('grid', { name: 'Build-up lines' }).getByRole('row', { name: new RegExp(resource) }).waitFor();
}

const NEWER = 'Someone saved a newer copy. The latest data is shown — please apply your change again.';

test('an analysis built in the window, adopted into the BOQ and undone there; versions; conflict; productivity', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedItems(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openRateAnalysis(page);
    await page.getByText('No rate analyses yet. Choose a BOQ item and start one.').waitFor();
    await page.getByText('Select an analysis.').waitFor();

    const start = page.getByRole('button', { name: 'New analysis' });
    assert.equal(await start.isDisabled(), true);
    await pickItem(page, 'block', 'A1 — Blockwork 200 mm thick in cement mortar');
    await start.click();
    await page.getByRole('heading', { name: 'A1 v1' }).waitFor();

    for (const line of LINES) await addLine(page, line);
    const lines = page.getByRole('grid', { name: 'Build-up lines' });
    const foreman = lines.getByRole('row', { name: /Foreman/ });
    assert.deepEqual(await foreman.getByRole('gridcell').allInnerTexts().then((c) => c.slice(0, 9)), ['Labour', 'Foreman', '', '1', '32', '0.0313', '100.00', '', '3.13']);

    await page.getByLabel('Markup %', { exact: true }).fill('12.5');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    const totals = page.getByRole('table', { name: 'Totals' });
    await totals.getByRole('row', { name: 'Markup 12.5 % 7.44' }).waitFor();
    await totals.getByRole('row', { name: 'Unit rate 66.95' }).waitFor();
    assert.equal(await totals.getByRole('row', { name: 'Unit rate 66.95' }).locator('td').evaluate((e) => getComputedStyle(e).fontWeight), '700');
    await screenshot(page, 'rate-analysis-example');

    await page.getByRole('button', { name: 'Adopt 66.95 to BOQ' }).click();
    await page.getByRole('dialog', { name: 'Adopt the analysed rate' }).getByRole('button', { name: 'Adopt', exact: true }).click();
    const list = page.getByRole('grid', { name: 'Rate analyses' });
    await list.getByRole('row', { name: /A1\s*1\s*66\.95\s*66\.95\s*adopted/ }).waitFor();
    const rateOf = async () => (await ok(server, 'load_boq', { projectId: project.id })).items.find((i) => i.ref === 'A1').rate;
    assert.equal(await rateOf(), '66.95');

    // Ctrl+Z in the BOQ takes the adoption back; the analysis stays marked.
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    const boq = page.getByRole('grid', { name: 'Bill of quantities' });
    await boq.getByRole('row', { name: /Blockwork/ }).getByRole('gridcell').nth(1).click();
    await page.keyboard.press('Control+z');
    await until(async () => (await rateOf()) === '0', 'the rate undone');

    await openRateAnalysis(page);
    await list.getByRole('row', { name: /A1\s*1/ }).click();
    await page.getByRole('button', { name: 'New version' }).click();
    await page.getByRole('heading', { name: 'A1 v2' }).waitFor();
    await until(async () => (await list.getByRole('row').allInnerTexts()).length === 3, 'two listed versions');
    const versions = (await list.getByRole('row').allInnerTexts()).slice(1).map((t) => t.split(/\s+/).slice(0, 2).join(' '));
    assert.deepEqual(versions, ['A1 2', 'A1 1']);
    await list.getByRole('row', { name: /A1\s*1\s*66\.95\s*0\.00\s*adopted/ }).waitFor();

    // Another session changes the project; this page's next new analysis meets the newer copy.
    const { version } = await ok(server, 'load_boq', { projectId: project.id });
    const a2 = (await ok(server, 'load_boq', { projectId: project.id })).items.find((i) => i.ref === 'A2');
    await ok(server, 'new_rate_analysis', { projectId: project.id, version, itemId: a2.id });
    await pickItem(page, 'plaster', 'A2 — Plaster to walls');
    await page.getByRole('button', { name: 'New analysis' }).click();
    await page.getByRole('alert').filter({ hasText: NEWER }).waitFor();
    await list.getByRole('row', { name: /A2\s*1/ }).waitFor();

    // The productivity library, from the window: binary order, and a blank activity refused.
    await page.getByRole('button', { name: 'Productivity library' }).click();
    const library = page.getByRole('dialog', { name: 'Productivity library' });
    for (const [activity, output] of [
      ['asphalt laying', '120'],
      ['Zinc roofing', '35.5'],
    ]) {
      await library.getByRole('button', { name: 'New entry' }).click();
      const form = page.getByRole('dialog', { name: 'Productivity', exact: true });
      assert.equal(await form.getByLabel('Output', { exact: true }).inputValue(), '0');
      assert.equal(await form.getByLabel('Per', { exact: true }).inputValue(), 'day');
      await form.getByLabel('Output', { exact: true }).fill(output);
      await form.getByRole('button', { name: 'Save', exact: true }).click();
      await form.getByRole('alert').filter({ hasText: 'Describe the activity.' }).waitFor();
      await form.getByLabel('Activity', { exact: true }).fill(activity);
      await form.getByLabel('Per', { exact: true }).selectOption('hour');
      await form.getByRole('button', { name: 'Save', exact: true }).click();
      await form.waitFor({ state: 'detached' });
    }
    const entries = library.getByRole('grid', { name: 'Productivity library' });
    await until(async () => (await entries.getByRole('row').allInnerTexts()).length === 3, 'two entries');
    const activities = (await entries.getByRole('row').allInnerTexts()).slice(1).map((t) => t.split('\t')[0].trim());
    assert.deepEqual(activities, ['Zinc roofing', 'asphalt laying']);
    await entries.getByRole('row', { name: /Zinc roofing\s*35\.5\s*hour/ }).waitFor();
    await library.getByRole('button', { name: 'Delete asphalt laying' }).click();
    await entries.getByRole('row', { name: /asphalt/ }).waitFor({ state: 'detached' });
  } catch (error) {
    if (page) await screenshot(page, 'rate-analysis-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a viewer-edition member reads analyses and the library without any control that changes them', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedItems(server);
    let { version, items } = await ok(server, 'load_boq', { projectId: project.id });
    const id = await ok(server, 'new_rate_analysis', { projectId: project.id, version, itemId: items[0].id });
    version = (await ok(server, 'load_boq', { projectId: project.id })).version;
    await ok(server, 'save_rate_analysis_line', {
      analysisId: id,
      version,
      line: { id: null, kind: 'labour', description: 'Mason', unit: 'h', qty: '2', rate: '10', productivity: null, wastePct: null },
    });
    await ok(server, 'save_productivity', { entry: { id: null, activity: 'Blockwork', unit: 'm2', resource: 'Gang', output: '12', per: 'day', notes: '' } });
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
    await openRateAnalysis(page);
    await page.getByRole('grid', { name: 'Rate analyses' }).getByRole('row', { name: /A1\s*1/ }).click();
    await page.getByRole('heading', { name: 'A1 v1' }).waitFor();
    await page.getByRole('grid', { name: 'Build-up lines' }).getByRole('row', { name: /Mason/ }).dblclick();
    assert.equal(await page.getByRole('dialog', { name: 'Build-up line' }).count(), 0);
    assert.equal(await page.getByLabel('Title', { exact: true }).isDisabled(), true);
    assert.equal(await page.getByLabel('Markup %', { exact: true }).isDisabled(), true);
    for (const name of ['New analysis', 'Add line', 'New version', 'Adopt 20.00 to BOQ', 'Delete Mason']) {
      assert.equal(await page.getByRole('button', { name }).count(), 0, name);
    }
    await page.getByRole('button', { name: 'Productivity library' }).click();
    const library = page.getByRole('dialog', { name: 'Productivity library' });
    await library.getByRole('row', { name: /Blockwork/ }).dblclick();
    assert.equal(await page.getByRole('dialog', { name: 'Productivity', exact: true }).count(), 0);
    for (const name of ['New entry', 'Delete Blockwork']) assert.equal(await library.getByRole('button', { name }).count(), 0, name);
  } catch (error) {
    if (page) await screenshot(page, 'rate-analysis-viewer-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
