// A payment certificate cycle against the real core: the first application at
// the proposed cut-off, applied quantities typed as a percentage and as this
// period's quantity, submission and certification, the certificate exported
// through the path chooser, a part payment and the rest, the calendar and the
// valuation bases, a stale save of the terms, and a past certificate that the
// next application of another project continues from.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });

async function seedBills(server, projectId) {
  let view = await ok(server, 'load_boq', { projectId });
  for (const [no, pay] of [
    ['1', null],
    ['2', 'lumpsum'],
  ]) {
    view = await ok(server, 'create_bill', {
      projectId,
      version: view.version,
      bill: { no, name: `Bill ${no}`, kind: 'measured', pay, methodOfMeasurement: '', notes: '', rule: { prefix: no, separator: '.', digits: 3, start: 1, step: 1 } },
    });
  }
  await seedRows(server, projectId, view.bills[0].id, [row('1.001', 'Excavation', '100', '12.50')]);
  await seedRows(server, projectId, view.bills[1].id, [row('2.001', 'Preliminaries', '1', '8000')]);
}

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

const money = (text) => Number(text).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

async function openWindow(page, title) {
  await page.getByRole('button', { name: title, exact: true }).click();
}

async function editCell(page, rowName, column, value) {
  const grid = page.getByRole('grid', { name: 'Item valuation' });
  const headers = await grid.getByRole('columnheader').allTextContents();
  const index = headers.findIndex((h) => h.trim() === column);
  assert.ok(index >= 0, `no column ${column} in ${headers}`);
  const cell = grid.getByRole('row', { name: new RegExp(rowName) }).getByRole('gridcell').nth(index);
  await cell.dblclick();
  const editor = page.getByRole('textbox', { name: column });
  await editor.fill(value);
  await editor.press('Enter');
}

test('a certificate from the first application to its payment', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBills(server, project.id);
    const proposed = (await ok(server, 'list_periods', { projectId: project.id })).nextCutoff;

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openWindow(page, 'Payment applications');
    await page.getByRole('button', { name: '+ First' }).click();
    const start = page.getByRole('dialog', { name: 'Start the first payment application' });
    assert.equal(await start.getByLabel('Cut-off').inputValue(), proposed);
    await start.getByRole('button', { name: 'Start' }).click();
    await start.waitFor({ state: 'detached' });
    const toolbar = page.getByRole('toolbar', { name: 'Application' });
    await toolbar.getByText(`cut-off ${proposed}`).waitFor();

    await editCell(page, 'Excavation', 'Applied this period', '40');
    await editCell(page, 'Preliminaries', '% complete', '25');
    await page.getByRole('grid', { name: 'Item valuation' }).getByText('25 %').waitFor();
    const period = (await ok(server, 'list_periods', { projectId: project.id })).periods[0];
    const detail = await ok(server, 'get_period', { periodId: period.id });
    assert.equal(detail.items.find((i) => i.ref === '1.001').sub, '40');
    const lines = page.getByRole('table', { name: 'Certificate lines' });
    await lines.getByRole('row', { name: `J Amount due ${money(detail.applied.j)} —` }).waitFor();
    await screenshot(page, 'payments-draft');

    // At 1280×800 the filter narrows the items and the certificate panel gives its width to the grid.
    const itemGrid = page.getByRole('grid', { name: 'Item valuation' });
    await page.getByLabel('Filter items').fill('prelim');
    await itemGrid.getByText('Excavation').waitFor({ state: 'detached' });
    await itemGrid.getByText('Preliminaries').waitFor();
    await page.getByLabel('Filter items').fill('');
    await itemGrid.getByText('Excavation').waitFor();
    const narrow = (await itemGrid.boundingBox()).width;
    await page.getByRole('button', { name: 'Certificate panel' }).click();
    await lines.waitFor({ state: 'detached' });
    const wide = (await itemGrid.boundingBox()).width;
    assert.ok(wide >= narrow + 300, `the grid is ${narrow} px wide with the panel and ${wide} px without it`);
    await page.getByRole('button', { name: 'Certificate panel' }).click();
    await lines.waitFor();

    await toolbar.getByRole('button', { name: 'Submit IPA' }).click();
    const submit = page.getByRole('dialog', { name: 'Submit IPA 1' });
    await submit.getByRole('button', { name: 'Submit IPA' }).click();
    await submit.waitFor({ state: 'detached' });
    await toolbar.getByRole('button', { name: 'Certify (IPC)' }).click();
    const certify = page.getByRole('dialog', { name: 'Certify IPC 1' });
    await certify.getByLabel('Certified on').fill(today());
    await certify.getByRole('button', { name: 'Certify (IPC)' }).click();
    await certify.waitFor({ state: 'detached' });
    await toolbar.getByText('Certified').waitFor();

    await toolbar.getByRole('button', { name: 'Export to Excel' }).click();
    const chooser = page.getByRole('dialog', { name: 'Save as' });
    const file = join(server.dir, 'First certificate');
    await chooser.getByLabel('File name').fill(file);
    await chooser.getByRole('button', { name: 'Save', exact: true }).click();
    await until(() => existsSync(`${file}.xlsx`), 'the exported certificate');

    const certified = (await ok(server, 'list_periods', { projectId: project.id })).periods[0].certified;
    await openWindow(page, 'Payment log & status');
    const section = page.getByRole('region', { name: 'IPC 1' });
    for (const amount of ['100', null]) {
      await section.getByRole('button', { name: '+ Payment' }).click();
      const pay = page.getByRole('dialog', { name: 'Record a payment' });
      if (amount) await pay.getByLabel('Amount').fill(amount);
      await pay.getByRole('button', { name: 'Record' }).click();
      await pay.waitFor({ state: 'detached' });
    }
    await section.getByText('Paid', { exact: true }).waitFor();
    await section.getByText(`Due ${money(certified)} · paid ${money(certified)} · outstanding 0.00`).waitFor();

    await openWindow(page, 'IPA / IPC calendar');
    const calendar = page.getByRole('table', { name: 'IPA / IPC calendar' });
    await calendar.getByRole('row', { name: new RegExp(`^Total ${money(detail.applied.j)}`) }).waitFor();
    await openWindow(page, 'Valuation basis & milestones');
    const bases = page.getByRole('table', { name: 'Valuation bases' });
    await bases.getByRole('row', { name: /Engineering services/ }).waitFor();
    assert.equal(await bases.getByRole('row').count(), 12);

    // A save of the terms from a stale copy is refused and the latest data shown.
    await page.getByRole('menuitem', { name: 'Project' }).click();
    await page.getByRole('menuitem', { name: 'Contract and cut-off calendar…' }).click();
    const terms = page.getByRole('dialog', { name: 'Contract and cut-off calendar' });
    await terms.getByLabel('VAT %').fill('5');
    const stale = await ok(server, 'list_periods', { projectId: project.id });
    await ok(server, 'update_terms', { projectId: project.id, version: stale.version, terms: await ok(server, 'get_terms', { projectId: project.id }) });
    await terms.getByRole('button', { name: 'Save' }).click();
    await terms
      .getByRole('alert')
      .filter({ hasText: 'Someone saved a newer copy of this project. The latest data is now shown — please apply your change again.' })
      .waitFor();
    await screenshot(page, 'payments-terms-conflict');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a past certificate is what the next application continues from', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    await seedProject(server);
    const tree = await ok(server, 'get_eps_tree', {});
    await ok(server, 'create_project', {
      input: { epsNodeId: tree.nodes[0].id, code: 'P-200', name: 'South tower', client: '', consultant: '', contractor: '', currency: 'AED', status: 'active', contractType: 'remeasured', start: null, completion: null },
    });
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-200');
    await openWindow(page, 'Payment log & status');
    await page.getByRole('button', { name: 'Add past certificate…' }).click();
    const past = page.getByRole('dialog', { name: 'Add a past certificate' });
    await past.getByLabel('Cut-off').fill('2024-06-30');
    await past.getByLabel('Certified on').fill('2024-07-05');
    await past.getByLabel('Work done (A)').fill('10000');
    await past.getByLabel('Gross (D)').fill('10000');
    await past.getByLabel('Retention (E)').fill('500');
    await past.getByLabel('Net to date (optional)').fill('9500');
    await past.getByRole('button', { name: 'Add' }).click();
    await past.waitFor({ state: 'detached' });
    await page.getByRole('region', { name: 'IPC 1' }).waitFor();

    await openWindow(page, 'Payment applications');
    await page.getByRole('button', { name: '+ Next' }).click();
    const start = page.getByRole('dialog', { name: 'Start IPA 2' });
    await start.getByText("Quantities start from IPC 1's certified quantities to date.").waitFor();
    await start.getByRole('button', { name: 'Start' }).click();
    await start.waitFor({ state: 'detached' });
    await page.getByRole('toolbar', { name: 'Application' }).getByText('IPC 2').waitFor();
    await page.getByRole('table', { name: 'Certificate lines' }).getByRole('row', { name: 'G Previous certificates 9,500.00 —' }).waitFor();
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

/** A menu's entry, after its menu is opened. */
async function menuEntry(page, top, label) {
  await page.getByRole('menuitem', { name: top, exact: true }).click();
  return page.getByRole('menu', { name: top }).getByRole('menuitem', { name: label, exact: true });
}

test('the fixed cut-off day as shown, a refused save that keeps the form, ⟲ PS, and the IPC export chosen from another window', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const bill = (await ok(server, 'create_bill', {
      projectId: project.id,
      version: (await ok(server, 'load_boq', { projectId: project.id })).version,
      bill: { no: '1', name: 'Bill 1', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '1', separator: '.', digits: 3, start: 1, step: 1 } },
    })).bills[0];
    const boq = await seedRows(server, project.id, bill.id, [row('1.001', 'Excavation', '100', '12.50'), row('1.002', 'Provisional sum for specialist testing', '1', '5000')]);
    const ps = boq.items.find((i) => i.ref === '1.002');

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');

    // "A fixed day of the month" shows 25, and 25 is what is saved with the rest of the form.
    await (await menuEntry(page, 'Project', 'Contract and cut-off calendar…')).click();
    let terms = page.getByRole('dialog', { name: 'Contract and cut-off calendar' });
    await terms.getByLabel('Materials on site %').fill('80');
    await terms.getByLabel('VAT %').fill('5');
    await terms.getByLabel('Cut-off rule').selectOption({ label: 'A fixed day of the month' });
    assert.equal(await terms.getByLabel('Day of the month').inputValue(), '25');
    await terms.getByRole('button', { name: 'Save' }).click();
    await terms.waitFor({ state: 'detached' });
    let stored = await ok(server, 'get_terms', { projectId: project.id });
    assert.deepEqual([stored.cutoffRule, stored.cutoffDay, Number(stored.mosPct), Number(stored.vatPct)], ['day-n', 25, 80, 5]);

    // A refused save keeps what was typed: the day emptied, VAT changed.
    await (await menuEntry(page, 'Project', 'Contract and cut-off calendar…')).click();
    terms = page.getByRole('dialog', { name: 'Contract and cut-off calendar' });
    assert.equal(await terms.getByLabel('Day of the month').inputValue(), '25');
    await terms.getByLabel('VAT %').fill('7');
    await terms.getByLabel('Day of the month').fill('');
    await terms.getByRole('button', { name: 'Save' }).click();
    await terms.getByText('Choose the cut-off day (1–31).').waitFor();
    assert.equal(await terms.getByLabel('VAT %').inputValue(), '7');
    assert.equal(await terms.getByLabel('Materials on site %').inputValue(), '80');
    assert.equal(await terms.getByLabel('Day of the month').inputValue(), '');
    await terms.getByLabel('Day of the month').fill('20');
    await terms.getByRole('button', { name: 'Save' }).click();
    await terms.waitFor({ state: 'detached' });
    stored = await ok(server, 'get_terms', { projectId: project.id });
    assert.deepEqual([stored.cutoffDay, Number(stored.vatPct)], [20, 7]);

    // ⟲ PS: the provisional sum's applied quantity is its instructed value to the cut-off over its rate.
    const proposed = (await ok(server, 'list_periods', { projectId: project.id })).nextCutoff;
    assert.equal(proposed.slice(8), '20');
    await ok(server, 'save_instruction', {
      projectId: project.id,
      version: await ok(server, 'project_version_of', { projectId: project.id }),
      instruction: { id: null, itemId: ps.id, ref: 'PSI-1', date: proposed, description: 'Load tests', amount: '2000', qty: null },
    });
    await openWindow(page, 'Payment applications');
    await page.getByRole('button', { name: '+ First' }).click();
    const start = page.getByRole('dialog', { name: 'Start the first payment application' });
    await start.getByRole('button', { name: 'Start' }).click();
    await start.waitFor({ state: 'detached' });
    const toolbar = page.getByRole('toolbar', { name: 'Application' });
    const psButton = toolbar.getByRole('button', { name: '⟲ PS' });
    assert.equal(await psButton.isEnabled(), true);
    assert.equal(await psButton.getAttribute('title'), 'PS / PC items = instructed value to the cut-off');
    await psButton.click();
    const period = (await ok(server, 'list_periods', { projectId: project.id })).periods[0];
    await until(async () => Number((await ok(server, 'get_period', { periodId: period.id })).items.find((i) => i.itemId === ps.id).sub) === 0.4, 'the PS item applied at 0.4');
    await page.getByRole('grid', { name: 'Item valuation' }).getByRole('row', { name: /Provisional sum/ }).getByText('2,000.00').first().waitFor();

    // File → Export current IPC to Excel from another window: the window opens and the export follows.
    await openWindow(page, 'Payment log & status');
    await page.getByRole('region', { name: 'IPC 1' }).waitFor();
    await (await menuEntry(page, 'File', 'Export current IPC to Excel')).click();
    const chooser = page.getByRole('dialog', { name: 'Save as' });
    await until(async () => (await chooser.getByLabel('File name').inputValue()) === 'P-100 IPC 1.xlsx', 'the proposed file name');
    await page.getByRole('toolbar', { name: 'Application' }).waitFor();
    const file = join(server.dir, 'From the menu');
    await chooser.getByLabel('File name').fill(file);
    await chooser.getByRole('button', { name: 'Save', exact: true }).click();
    await until(() => existsSync(`${file}.xlsx`), 'the exported certificate');
    await page.getByText(`Exported to ${file}.xlsx`).waitFor();
    await screenshot(page, 'payments-menu-export');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
