// The codes window and the BOQ's code, field and resource columns against the
// real core: code types, a list field, a responsible person and a contract
// baseline compared after a requantification; codes assigned to three items
// in one undoable step, grouping by code, drop-down editors, a saved filter
// and a shared layout across a reload; and what a viewer-edition member may do.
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
  ['A1', 'Concrete to pile caps', 'm3', '10', '5'],
  ['A2', 'Formwork to sides', 'm2', '4', '20'],
  ['A3', 'Reinforcement bars', 'kg', '100', '2'],
].map(([ref, description, unit, qty, rate]) => ({ billNo: null, ref, description, unit, qty, rate, remarks: '', isSubItem: false, isSummary: false }));

async function seedItems(server) {
  const project = await seedProject(server);
  const bill = (await seedBill(server, project.id)).bills[0];
  const view = await seedRows(server, project.id, bill.id, ITEMS);
  return { project, view };
}

async function openWindow(page, title) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: title }).click();
}

async function menu(page, top, label) {
  await page.getByRole('menuitem', { name: top, exact: true }).click();
  await page.getByRole('menu', { name: top }).getByRole('menuitem', { name: label, exact: true }).click();
}

test('the codes window: code types and values, a list field, a responsible person, the contract baseline compared and deleted', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const { project, view } = await seedItems(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openWindow(page, 'Codes, resources & baselines');

    const types = page.getByRole('grid', { name: 'Code types' });
    await types.getByText('No code types yet.').waitFor();
    await page.getByLabel('Code type name').fill('Trade');
    await page.getByLabel('Global (all projects)').check();
    await page.getByRole('button', { name: 'Add code type' }).click();
    await types.getByRole('row', { name: /Trade\s*global\s*0/ }).waitFor();
    await page.getByLabel('Global (all projects)').uncheck();
    await page.getByLabel('Code type name').fill('Zone');
    await page.getByRole('button', { name: 'Add code type' }).click();
    await types.getByRole('row', { name: /Zone\s*project\s*0/ }).waitFor();
    await page.getByRole('heading', { name: 'Values of “Zone”' }).waitFor();
    for (const [code, description] of [
      ['Z1', 'North wing'],
      ['Z2', 'South wing'],
    ]) {
      await page.getByLabel('Code', { exact: true }).fill(code);
      await page.getByLabel('Description', { exact: true }).fill(description);
      await page.getByRole('button', { name: 'Add value' }).click();
      await page.getByRole('grid', { name: 'Code values' }).getByRole('row', { name: new RegExp(`${code}\\s*${description}`) }).waitFor();
    }
    await types.getByRole('row', { name: /Zone\s*project\s*2/ }).waitFor();
    await page.getByLabel('Code', { exact: true }).fill('z1');
    await page.getByRole('button', { name: 'Add value' }).click();
    await page.getByRole('alert').filter({ hasText: 'This code already exists in the code type.' }).waitFor();
    await screenshot(page, 'codes-codes');

    const tabs = page.getByRole('tablist', { name: 'Codes, resources & baselines' });
    await tabs.getByRole('tab', { name: 'User-defined fields' }).click();
    await page.getByLabel('Field name').fill('Finish');
    await page.getByLabel('Type', { exact: true }).selectOption({ label: 'List' });
    await page.getByLabel('Options (comma separated)').fill(' a, b,,b ');
    await page.getByRole('button', { name: 'Add field' }).click();
    await page.getByRole('grid', { name: 'User-defined fields' }).getByRole('row', { name: /Finish\s*List\s*a, b, b/ }).waitFor();

    await tabs.getByRole('tab', { name: 'Responsible persons' }).click();
    const add = page.getByRole('button', { name: 'Add', exact: true });
    assert.equal(await add.isDisabled(), true);
    await page.getByLabel('Name', { exact: true }).fill('Rita Reyes');
    await page.getByLabel('Role', { exact: true }).fill('Senior QS');
    await add.click();
    await page.getByRole('grid', { name: 'Responsible persons' }).getByRole('row', { name: /Rita Reyes\s*Senior QS/ }).waitFor();

    await tabs.getByRole('tab', { name: 'Baselines' }).click();
    assert.equal(await page.getByLabel('New baseline from the current BOQ').inputValue(), 'Contract');
    await page.getByRole('button', { name: 'Create baseline' }).click();
    const baselines = page.getByRole('grid', { name: 'Baselines' });
    await baselines.getByRole('columnheader', { name: 'Original sum' }).waitFor();
    const contract = baselines.getByRole('row', { name: /Contract/ });
    await contract.filter({ hasText: '3' }).filter({ hasText: '330.00' }).getByText('Contract baseline').waitFor();

    // Requantified 10 → 12 in the BOQ: the comparison shows the one changed item.
    const item = view.items.find((i) => i.ref === 'A1');
    const version = (await ok(server, 'load_boq', { projectId: project.id })).version;
    await ok(server, 'edit_boq_cells', { projectId: project.id, version, edits: [{ itemId: item.id, field: 'qty', value: '12' }] });
    await contract.getByRole('button', { name: 'Compare' }).click();
    await page.getByRole('heading', { name: 'Current BOQ compared with “Contract” — 1 difference' }).waitFor();
    const diffs = page.getByRole('grid', { name: 'Differences' });
    await diffs.getByRole('row', { name: /A1.*Concrete to pile caps.*changed.*10 → 12.*5 → 5.*10\.00/ }).waitFor();
    await screenshot(page, 'codes-baselines');
    await page.getByRole('button', { name: 'Close comparison' }).click();
    await diffs.waitFor({ state: 'detached' });

    await contract.getByRole('button', { name: 'Delete baseline Contract' }).click();
    const ask = page.getByRole('dialog', { name: 'Delete baseline' });
    await ask.getByText('It is the contract baseline: the original sum will come from the current BOQ.', { exact: false }).waitFor();
    await ask.getByRole('button', { name: 'Delete' }).click();
    await baselines.getByText('No baselines yet.').waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'codes-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

const COL = { ref: 0, description: 1, code: 7, finish: 8, responsible: 9 };

test('the BOQ: codes assigned and undone, grouped, fields chosen from lists, a saved filter and a shared layout after a reload', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const { project } = await seedItems(server);
    const zone = await ok(server, 'add_code_type', { projectId: project.id, name: 'Zone' });
    await ok(server, 'add_code_value', { typeId: zone, parentId: null, code: 'Z1', description: 'North wing' });
    await ok(server, 'add_udf', { projectId: project.id, name: 'Finish', kind: 'list', options: ['fair', 'smooth'] });
    await ok(server, 'add_resource', { projectId: project.id, name: 'Rita Reyes', role: 'Senior QS' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openWindow(page, 'BOQ workspace');
    const grid = page.getByRole('grid', { name: 'Bill of quantities' });
    const row = (name) => grid.getByRole('row', { name });
    const cell = (name, col) => row(name).getByRole('gridcell').nth(COL[col]);
    const saved = () => page.getByRole('status', { name: 'Save status' }).filter({ hasText: '✓ Saved' }).waitFor();
    await row(/Reinforcement bars/).waitFor();

    await page.getByRole('button', { name: 'Columns', exact: true }).click();
    const columns = page.getByRole('dialog', { name: 'Columns' });
    for (const label of ['+ Code: Zone', '+ Finish', '+ Responsible']) await columns.getByRole('button', { name: label }).click();
    await columns.getByRole('button', { name: 'Apply' }).click();
    await grid.getByRole('columnheader', { name: 'Code: Zone' }).waitFor();

    // One call for the three selected items, one step to undo.
    await menu(page, 'Edit', 'Select all visible items');
    await menu(page, 'Commercial', 'Assign codes…');
    const assign = page.getByRole('dialog', { name: 'Assign codes' });
    await assign.getByLabel('Value', { exact: true }).selectOption({ label: 'Z1 — North wing' });
    await assign.getByRole('button', { name: 'Assign to 3 items' }).click();
    await saved();
    for (const name of [/Concrete/, /Formwork/, /Reinforcement/]) await cell(name, 'code').filter({ hasText: 'Z1' }).waitFor();
    await assign.getByRole('button', { name: 'Close' }).click();
    await cell(/Formwork/, 'description').click();
    await page.keyboard.press('Control+z');
    for (const name of [/Concrete/, /Formwork/, /Reinforcement/]) await cell(name, 'code').filter({ hasText: /^$/ }).waitFor();

    await page.getByRole('button', { name: 'Group & sort' }).click();
    const groupSort = page.getByRole('dialog', { name: 'Group and sort' });
    await groupSort.getByLabel('Group by').selectOption({ label: 'Code: Zone' });
    await groupSort.getByRole('button', { name: 'Apply' }).click();
    await grid.locator('.boq-group-1', { hasText: '(no code)' }).filter({ hasText: '330.00' }).waitFor();

    // The list field and the responsible person come from drop-downs.
    await cell(/Formwork/, 'finish').click();
    await page.keyboard.press('F2');
    await grid.getByLabel('Finish', { exact: true }).selectOption('smooth');
    await page.keyboard.press('Enter');
    await saved();
    await cell(/Formwork/, 'finish').filter({ hasText: 'smooth' }).waitFor();
    await cell(/Formwork/, 'responsible').click();
    await page.keyboard.press('F2');
    await grid.getByLabel('Responsible', { exact: true }).selectOption({ label: 'Rita Reyes' });
    await page.keyboard.press('Enter');
    await saved();
    await cell(/Formwork/, 'responsible').filter({ hasText: 'Rita Reyes' }).waitFor();

    // A rule filter saved under a name, loaded again after a reload.
    await page.getByRole('button', { name: 'Filters', exact: true }).click();
    let filters = page.getByRole('dialog', { name: 'Filters' });
    await filters.getByRole('button', { name: '+ Add rule' }).click();
    await filters.getByLabel('Rule 1 field').selectOption({ label: 'Finish' });
    await filters.getByLabel('Rule 1 operator').selectOption({ label: 'equals' });
    await filters.getByLabel('Rule 1 value').fill('smooth');
    await filters.getByLabel('Name to save as').fill('Smooth finish');
    await filters.getByRole('button', { name: 'Save', exact: true }).click();
    await filters.getByLabel('Load a saved filter…').getByRole('option', { name: 'Smooth finish' }).waitFor({ state: 'attached' });
    assert.equal(await filters.getByLabel('Name to save as').inputValue(), '');
    await filters.getByRole('button', { name: 'Cancel' }).click();

    // A shared layout: grouped by zone, sorted by amount, opened again after the arrangement was changed and the page reloaded.
    await page.getByRole('button', { name: 'Group & sort' }).click();
    await groupSort.getByLabel('Sort items by').selectOption({ label: 'Amount' });
    await groupSort.getByLabel('Direction').selectOption({ label: 'Descending' });
    await groupSort.getByRole('button', { name: 'Apply' }).click();
    await menu(page, 'View', 'Layout: save as…');
    const layouts = page.getByRole('dialog', { name: 'Layouts' });
    await layouts.getByText('No saved layouts yet.').waitFor();
    await layouts.getByLabel('Save current layout as').fill('By zone');
    await layouts.getByLabel('Share with project').check();
    await layouts.getByRole('button', { name: 'Save', exact: true }).click();
    await layouts.getByRole('listitem').filter({ hasText: 'By zone (project)' }).waitFor();
    await layouts.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'Group & sort' }).click();
    await groupSort.getByLabel('Group by').selectOption({ label: '(no grouping)' });
    await groupSort.getByLabel('Sort items by').selectOption({ label: '(BOQ order)' });
    await groupSort.getByRole('button', { name: 'Apply' }).click();
    await grid.locator('.boq-group-1').waitFor({ state: 'detached' });
    await screenshot(page, 'boq-codes-columns');

    // The working arrangement is written half a second after its change.
    await until(async () => JSON.parse((await ok(server, 'get_user_settings', {}))['boq.layout'] ?? '{}').group1 === '', 'the working arrangement saved');
    await page.reload();
    await openProject(page, 'P-100');
    await openWindow(page, 'BOQ workspace');
    await row(/Reinforcement bars/).waitFor();
    assert.equal(await grid.locator('.boq-group-1').count(), 0);

    await page.getByRole('button', { name: 'Filters', exact: true }).click();
    filters = page.getByRole('dialog', { name: 'Filters' });
    await filters.getByLabel('Load a saved filter…').getByRole('option', { name: 'Smooth finish' }).waitFor({ state: 'attached' });
    await filters.getByLabel('Load a saved filter…').selectOption({ label: 'Smooth finish' });
    assert.equal(await filters.getByLabel('Rule 1 value').inputValue(), 'smooth');
    await filters.getByRole('button', { name: 'Apply' }).click();
    await row(/Concrete/).waitFor({ state: 'detached' });
    await row(/Formwork/).waitFor();
    await page.getByRole('button', { name: 'Filters: Custom filter' }).click();
    await page.getByRole('dialog', { name: 'Filters' }).getByRole('button', { name: 'Show all' }).click();

    await page.getByRole('toolbar', { name: 'BOQ view' }).getByRole('button', { name: 'Layouts' }).click();
    await layouts.getByRole('button', { name: 'Open By zone' }).click();
    await layouts.waitFor({ state: 'detached' });
    await grid.locator('.boq-group-1', { hasText: '(no code)' }).waitFor();
    const descriptions = await grid.locator('.vgrid-row').evaluateAll((rows) => rows.map((r) => r.children[1].textContent));
    assert.deepEqual(descriptions, ['(no code) (3 items)', 'Reinforcement bars', 'Formwork to sides', 'Concrete to pile caps']);
  } catch (error) {
    if (page) await screenshot(page, 'boq-codes-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a viewer-edition member sees no write buttons in the codes window and saves only personal layouts', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const { project } = await seedItems(server);
    await ok(server, 'create_baseline', { projectId: project.id, name: 'Contract' });
    await ok(server, 'create_baseline', { projectId: project.id, name: 'Tender' });
    await ok(server, 'save_layout', {
      projectId: project.id,
      layout: { id: null, name: 'Team view', window: 'boq', shared: true, columns: '{}', group1: null, group2: null, sort: '[]', filters: '{}' },
    });
    const vera = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: project.id, userIds: [vera] });
    await call(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openWindow(page, 'Codes, resources & baselines');
    await page.getByRole('grid', { name: 'Code types' }).waitFor();
    const tabs = page.getByRole('tablist', { name: 'Codes, resources & baselines' });
    // Besides the column headers, only "Compare" on each baseline is left.
    const buttons = () => page.getByRole('tabpanel').locator('button:not(.grid-sort)').allTextContents();
    for (const [tab, grid, expected] of [
      ['Codes', 'Code types', []],
      ['User-defined fields', 'User-defined fields', []],
      ['Responsible persons', 'Responsible persons', []],
      ['Baselines', 'Baselines', ['Compare', 'Compare']],
    ]) {
      await tabs.getByRole('tab', { name: tab }).click();
      await page.getByRole('grid', { name: grid }).waitFor();
      if (tab === 'Baselines') await page.getByRole('grid', { name: grid }).getByRole('row', { name: /Tender/ }).waitFor();
      assert.deepEqual(await buttons(), expected, tab);
    }

    await openWindow(page, 'BOQ workspace');
    await page.getByRole('grid', { name: 'Bill of quantities' }).waitFor();
    await page.getByRole('toolbar', { name: 'BOQ view' }).getByRole('button', { name: 'Layouts' }).click();
    const layouts = page.getByRole('dialog', { name: 'Layouts' });
    await layouts.getByRole('listitem').filter({ hasText: 'Team view (project)' }).waitFor();
    assert.equal(await layouts.getByRole('button', { name: 'Save over Team view' }).count(), 0);
    assert.equal(await layouts.getByRole('button', { name: 'Delete Team view' }).count(), 0);
    assert.equal(await layouts.getByLabel('Share with project').count(), 0);
    await layouts.getByLabel('Save current layout as').fill('Mine');
    await layouts.getByRole('button', { name: 'Save', exact: true }).click();
    await layouts.getByRole('listitem').filter({ hasText: /^Mine/ }).getByRole('button', { name: 'Delete Mine' }).waitFor();
    const listed = await ok(server, 'list_layouts', { projectId: project.id, window: 'boq' });
    assert.deepEqual(
      listed.map((l) => [l.name, l.shared]),
      [
        ['Mine', false],
        ['Team view', true],
      ],
    );
  } catch (error) {
    if (page) await screenshot(page, 'codes-viewer-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
