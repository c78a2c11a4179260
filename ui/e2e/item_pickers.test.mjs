// The BOQ item picker on a tender BOQ of real size (312 rows with
// paragraph-long descriptions and section headings): the expenses window stays
// within a 1280 px window with its filter, totals and table in view, and every
// site and change form (expense, IR, sheet, position, variation line) finds an
// item by what is typed, chooses it by keyboard or mouse, and never offers a
// heading; what is chosen is what the core stores.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';
import { itemDescription, seedTenderBoq } from './tender_boq.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const openWindow = (page, name) => page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name }).click();

/** The picker's text of an item: BOQ ID, " — " and the first 70 characters of the description. */
const label = (ref, description) => `${ref} — ${description.slice(0, 70)}`;

async function save(dialog) {
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
}

/** The element's box lies inside the 1280 px wide window. */
async function inView(locator, what) {
  const box = await locator.boundingBox();
  assert.ok(box, `${what} is shown`);
  assert.ok(box.x >= 0 && box.x + box.width <= 1280, `${what} lies within the window: ${JSON.stringify(box)}`);
}

test('one BOQ item picker for the site and change forms, on a real-size tender BOQ', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const view = await seedTenderBoq(server, project.id);
    assert.equal(view.items.length, 312);
    const idOf = (ref) => view.items.find((i) => i.ref === ref).id;
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');

    // Expenses: the filter is as wide as its place, the totals and the table stay in view.
    await openWindow(page, /Expenses \(actual cost\)/);
    const filter = page.getByRole('toolbar', { name: 'Expenses' }).getByRole('combobox', { name: 'BOQ item' });
    await filter.waitFor();
    await inView(filter, 'the BOQ item filter');
    await inView(page.getByLabel('Actual cost', { exact: true }), 'the actual cost line');
    // The table scrolls inside its own frame, which the window holds.
    await inView(page.getByRole('grid', { name: 'Expenses' }).locator('xpath=..'), 'the expenses table');
    assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 1280, 'the page is no wider than the window');

    // The filter chosen by keyboard: typed words from the whole description, arrows and Enter.
    await filter.fill('drainage zone 7 level 1');
    const options = page.getByRole('listbox', { name: 'BOQ item' }).getByRole('option');
    const drain = (n) => label(`11.${String(n).padStart(3, '0')}`, itemDescription('Lay uPVC drainage pipes in trenches', n));
    // Every word anywhere: "7" in "zone 17" or "level 7", "1" in "level 1" or "zone 13".
    assert.deepEqual(await options.allTextContents(), [6, 7, 13, 17, 20].map(drain));
    await filter.press('ArrowDown');
    await filter.press('Enter');
    assert.equal(await filter.inputValue(), label('11.007', itemDescription('Lay uPVC drainage pipes in trenches', 7)));
    await screenshot(page, 'item-picker-expenses');

    // A new expense starts on the filtered item; the form's picker never offers a heading.
    await page.getByRole('button', { name: 'New expense' }).click();
    const expense = page.getByRole('dialog', { name: 'New expense' });
    const expenseItem = expense.getByRole('combobox', { name: 'BOQ item' });
    assert.equal(await expenseItem.inputValue(), label('11.007', itemDescription('Lay uPVC drainage pipes in trenches', 7)));
    await expenseItem.fill('concrete');
    await expense.getByText('2 — Concrete', { exact: true }).waitFor();
    assert.equal(await expense.getByRole('option', { name: '2 — Concrete', exact: true }).count(), 0);
    await expense.getByRole('option', { name: /^2\.004 — / }).click();
    await expense.getByLabel('Description').fill('Ready-mix delivery');
    await expense.getByLabel('Actual').fill('1200');
    await save(expense);
    const expenses = await ok(server, 'list_expenses', { projectId: project.id });
    assert.deepEqual(
      expenses.map((e) => [e.description, e.itemId]),
      [['Ready-mix delivery', idOf('2.004')]],
    );

    // An IR on an item found by its BOQ ID; a sheet on one found by words past the 70 characters shown.
    await openWindow(page, /Measurement sheets & IRs/);
    await page.getByRole('button', { name: 'New IR' }).click();
    const ir = page.getByRole('dialog', { name: 'New IR' });
    await ir.getByRole('combobox', { name: 'BOQ item' }).fill('5.010');
    await ir.getByRole('option', { name: /^5\.010 — / }).click();
    await save(ir);
    assert.equal((await ok(server, 'list_irs', { projectId: project.id }))[0].itemId, idOf('5.010'));
    await page.getByRole('button', { name: 'New sheet' }).click();
    const sheet = page.getByRole('dialog', { name: 'New measurement sheet' });
    const sheetItem = sheet.getByRole('combobox', { name: 'BOQ item' });
    await sheetItem.fill('porcelain zone 12 sealants');
    const sheetOptions = sheet.getByRole('listbox', { name: 'BOQ item' }).getByRole('option');
    await sheetOptions.first().waitFor();
    assert.deepEqual(await sheetOptions.allTextContents(), [label('8.012', itemDescription('Lay porcelain floor tiles on adhesive', 12))]);
    await sheetItem.press('Enter');
    await sheet.getByLabel('Length 1').fill('4');
    await save(sheet);
    assert.equal((await ok(server, 'list_sheets', { projectId: project.id }))[0].itemId, idOf('8.012'));

    // A position's time-charge item; Escape closes the list, not the form.
    await openWindow(page, /Manpower attendance/);
    await page.getByRole('button', { name: 'New position' }).click();
    const position = page.getByRole('dialog', { name: 'New position' });
    await position.getByLabel('Title').fill('Site engineer');
    await position.getByLabel('Rate').fill('900');
    const positionItem = position.getByRole('combobox', { name: 'Time-charge BOQ item' });
    await positionItem.fill('painting');
    await position.getByRole('listbox').waitFor();
    await positionItem.press('Escape');
    await position.getByRole('listbox').waitFor({ state: 'detached' });
    assert.equal(await position.isVisible(), true);
    await positionItem.fill('9.003');
    await positionItem.press('Enter');
    await save(position);
    const month = await ok(server, 'attendance_month', { projectId: project.id, month: '2024-02' });
    assert.equal(month.positions[0].itemId, idOf('9.003'));

    // A variation line on an omitted item.
    await openWindow(page, 'Variations');
    await page.getByRole('button', { name: 'New variation' }).click();
    const header = page.getByRole('dialog', { name: 'New variation' });
    await header.getByLabel('VO ref.').fill('VO-001');
    await header.getByLabel('Title').fill('Omit external paving');
    await save(header);
    await page.getByRole('toolbar', { name: 'Variation actions' }).getByRole('button', { name: 'Add line' }).click();
    const line = page.getByRole('dialog', { name: 'New line' });
    await line.getByLabel('Type').selectOption({ label: 'Omit work' });
    const lineItem = line.getByRole('combobox', { name: 'BOQ item' });
    await lineItem.fill('paving 20');
    await lineItem.press('ArrowDown');
    await lineItem.press('Enter');
    assert.match(await lineItem.inputValue(), /^12\.020 — /);
    await line.getByLabel('Qty').fill('50');
    await save(line);
    const vo = (await ok(server, 'list_variations', { projectId: project.id }))[0];
    const detail = await ok(server, 'get_variation', { id: vo.id });
    assert.equal(detail.lines[0].boqItemId, idOf('12.020'));
    await screenshot(page, 'item-picker-variation');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
