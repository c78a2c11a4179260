// The BOQ and bills screens against the real core: a bill and items are added,
// an item is indented under a summary, quantities and rates typed, undone and
// redone from the keyboard, rows pasted from a spreadsheet, the grid filtered
// and grouped, the bill renumbered, and a conflict from a second browser
// session resolved by loading the newer copy.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

const COL = { ref: 0, description: 1, unit: 2, qty: 3, rate: 4, amount: 5 };

function boq(page) {
  const grid = page.getByRole('grid', { name: 'Bill of quantities' });
  const row = (name) => grid.getByRole('row', { name });
  const cell = (name, col) => row(name).getByRole('gridcell').nth(COL[col]);
  const saved = () => page.getByRole('status', { name: 'Save status' }).filter({ hasText: '✓ Saved' }).waitFor();
  const status = page.getByLabel('BOQ totals');
  return { grid, row, cell, saved, status };
}

async function openBoq(page) {
  await page.getByRole('button', { name: 'BOQ workspace' }).click();
  await page.getByRole('grid', { name: 'Bill of quantities' }).waitFor();
}

test('bills and the BOQ grid: outline, typing, undo, paste, filter, group, renumber, conflict', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  let other;
  try {
    await seedProject(server);
    page = await launchBrowser();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.goto(server.url);
    await openProject(page, 'P-100');

    // A bill from the bills screen: the dialog proposes number 1 and a rule with that prefix.
    await page.getByRole('button', { name: 'Bills / CBS' }).click();
    const bills = page.getByRole('grid', { name: 'Bills' });
    await bills.getByText('No bills yet. Use New bill, or import a BOQ from Excel in the BOQ workspace.').waitFor();
    await page.getByRole('toolbar', { name: 'Bills' }).getByRole('button', { name: 'New bill' }).click();
    const billDialog = page.getByRole('dialog', { name: 'New bill' });
    assert.equal(await billDialog.getByLabel('Bill no.').inputValue(), '1');
    assert.equal(await billDialog.getByLabel('Prefix').inputValue(), '1');
    await billDialog.getByLabel('Name').fill('Substructure');
    await billDialog.getByText('Example: 1.001, sub-item 1.001.01').waitFor();
    await screenshot(page, 'bills-dialog');
    await billDialog.getByRole('button', { name: 'Save' }).click();
    await billDialog.waitFor({ state: 'detached' });
    await bills.getByRole('row', { name: /Substructure.*Measured works.*1\.###/ }).waitFor();

    // Two items; the second indented under the first, which becomes its summary.
    await openBoq(page);
    const { grid, row, cell, saved, status } = boq(page);
    await grid.getByText('No items yet. Use + Item, paste rows from Excel, or File → Import BOQ.').waitFor();
    const toolbar = page.getByRole('toolbar', { name: 'BOQ', exact: true });
    await toolbar.getByRole('button', { name: '+ Item' }).click();
    await grid.locator('.vgrid-row').nth(1).waitFor();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.type('Foundations');
    await page.keyboard.press('Enter');
    await row(/Foundations/).waitFor();
    await saved();

    await toolbar.getByRole('button', { name: '+ Item' }).click();
    await grid.locator('.vgrid-row').nth(2).waitFor();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.type('Excavation to reduced levels');
    await page.keyboard.press('Enter');
    await row(/Excavation/).waitFor();
    await saved();
    await toolbar.getByRole('button', { name: '→ Indent' }).click();
    await row(/Foundations/).getByRole('button', { name: /Collapse/ }).waitFor();
    assert.match(await row(/Foundations/).getAttribute('class'), /boq-summary/);

    // A quantity and a rate typed in one go: one batch (held until both are in, whatever the
    // machine's speed); the amount, the summary, the bill and the totals follow.
    await page.evaluate(() => {
      window.__korvataTest = { ...window.__korvataTest, holdEdits: true };
    });
    await cell(/Excavation/, 'qty').click();
    await page.keyboard.type('1,250');
    await page.keyboard.press('Tab');
    await page.keyboard.type('45.5');
    await page.keyboard.press('Enter');
    await cell(/Excavation/, 'rate').filter({ hasText: '45.5' }).waitFor();
    await page.evaluate(() => {
      window.__korvataTest.holdEdits = false;
      window.__korvataTest.releaseEdits();
    });
    await saved();
    await cell(/Excavation/, 'amount').filter({ hasText: '56,875.00' }).waitFor();
    await cell(/Foundations/, 'amount').filter({ hasText: '56,875.00' }).waitFor();
    await row(/Bill 1 — Substructure/).filter({ hasText: '56,875.00' }).waitFor();
    await status.getByText('Original contract: 56,875.00 AED').waitFor();
    await screenshot(page, 'boq-outline');

    // Undo and redo from the keyboard take back and bring back the whole batch.
    await cell(/Excavation/, 'description').click();
    await page.keyboard.press('Control+z');
    await cell(/Excavation/, 'amount').filter({ hasText: /^0\.00$/ }).waitFor();
    assert.equal(await cell(/Excavation/, 'qty').innerText(), '0');
    await page.keyboard.press('Control+y');
    await cell(/Excavation/, 'amount').filter({ hasText: '56,875.00' }).waitFor();
    assert.equal(await cell(/Excavation/, 'rate').innerText(), '45.50');

    // Three rows copied from a spreadsheet (no header) go to the end of the bill.
    await page.evaluate((text) => navigator.clipboard.writeText(text), 'A1\tConcrete to pile caps\tm3\t1,200\t45.5\nA2\tFormwork\tm2\t45\t30\nA3\tReinforcement\tkg\t300\t4.25');
    await cell(/Excavation/, 'unit').click();
    await page.keyboard.press('Control+v');
    const paste = page.getByRole('dialog', { name: 'Paste rows from Excel' });
    await paste.getByText('Add 3 rows to the end of bill 1?', { exact: false }).waitFor();
    await paste.getByText('A1 Concrete to pile caps — 1200 m3 @ 45.5').waitFor();
    await screenshot(page, 'boq-paste');
    await paste.getByRole('button', { name: 'Add 3 rows' }).click();
    await paste.waitFor({ state: 'detached' });
    await cell(/Reinforcement/, 'amount').filter({ hasText: '1,275.00' }).waitFor();
    await status.getByText('5 items').waitFor();

    // A rule on the quantity compares numbers: 45 is not above 100, although "45" sorts after "100" as text.
    await page.getByRole('button', { name: 'Filters', exact: true }).click();
    const filters = page.getByRole('dialog', { name: 'Filters' });
    await filters.getByRole('button', { name: '+ Add rule' }).click();
    await filters.getByLabel('Rule 1 field').selectOption({ label: 'Qty' });
    await filters.getByLabel('Rule 1 operator').selectOption({ label: '>' });
    await filters.getByLabel('Rule 1 value').fill('100');
    await filters.getByRole('button', { name: 'Apply' }).click();
    await page.getByRole('button', { name: 'Filters: Custom filter' }).waitFor();
    await row(/Formwork/).waitFor({ state: 'detached' });
    await row(/Concrete to pile caps/).waitFor();
    await row(/Excavation/).waitFor();
    assert.equal(await row(/Reinforcement/).count(), 1);

    // Grouped by unit, each group with its subtotal.
    await page.getByRole('button', { name: 'Group & sort' }).click();
    const groupSort = page.getByRole('dialog', { name: 'Group and sort' });
    await groupSort.getByLabel('Group by').selectOption({ label: 'Unit' });
    await groupSort.getByLabel('Sort items by').selectOption({ label: 'Amount' });
    await groupSort.getByLabel('Direction').selectOption({ label: 'Descending' });
    await groupSort.getByRole('button', { name: 'Apply' }).click();
    await grid.locator('.boq-group-1', { hasText: 'kg' }).filter({ hasText: '1,275.00' }).waitFor();
    await grid.locator('.boq-group-1', { hasText: 'm3' }).filter({ hasText: '54,600.00' }).waitFor();
    const descriptions = () => grid.locator('.vgrid-row').evaluateAll((rows) => rows.map((r) => r.children[1].textContent));
    assert.deepEqual(await descriptions(), ['(blank) (1 item)', 'Foundations', 'Excavation to reduced levels', 'kg (1 item)', 'Reinforcement', 'm3 (1 item)', 'Concrete to pile caps']);
    await screenshot(page, 'boq-filter-group');

    await page.getByRole('button', { name: 'Filters: Custom filter' }).click();
    await filters.getByRole('button', { name: 'Show all' }).click();
    await page.getByRole('button', { name: 'Group & sort' }).click();
    await groupSort.getByLabel('Group by').selectOption({ label: 'Bill' });
    await groupSort.getByLabel('Sort items by').selectOption({ label: '(BOQ order)' });
    await groupSort.getByRole('button', { name: 'Apply' }).click();
    await row(/Formwork/).waitFor();

    // Renumbering the bill from the bills screen rewrites the IDs from its rule.
    await page.getByRole('button', { name: 'Bills / CBS' }).click();
    await bills.getByRole('row', { name: /Substructure/ }).click();
    await page.getByRole('toolbar', { name: 'Bills' }).getByRole('button', { name: 'Renumber BOQ IDs' }).click();
    await page.getByRole('status', { name: 'Save status' }).filter({ hasText: '✓ Saved' }).waitFor();
    await bills.getByRole('row', { name: /Substructure.*114,100\.00/ }).waitFor();
    await screenshot(page, 'bills');
    await openBoq(page);
    for (const [name, ref] of [
      [/Foundations/, '1.001'],
      [/Excavation/, '1.001.01'],
      [/Concrete to pile caps/, '1.002'],
      [/Reinforcement/, '1.004'],
    ]) {
      await cell(name, 'ref').filter({ hasText: ref }).waitFor();
    }

    // A second browser session changes the project; this one's next edit meets the newer copy.
    other = await launchBrowser();
    await other.goto(server.url);
    await openProject(other, 'P-100');
    await openBoq(other);
    const second = boq(other);
    await second.cell(/Formwork/, 'description').click();
    await other.keyboard.press('F2');
    await other.keyboard.type(' to walls');
    await other.keyboard.press('Enter');
    await second.saved();

    await cell(/Reinforcement/, 'rate').click();
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    const conflict = page.getByRole('dialog', { name: 'Someone saved a newer copy' });
    await conflict.getByText('This project was changed in another window since you loaded it.', { exact: false }).waitFor();
    await screenshot(page, 'boq-conflict');
    await conflict.getByRole('button', { name: 'Load the newer copy' }).click();
    await conflict.waitFor({ state: 'detached' });
    await row(/Formwork to walls/).waitFor();
    assert.equal(await cell(/Reinforcement/, 'rate').innerText(), '4.25');
    await cell(/Reinforcement/, 'rate').click();
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    await saved();
    await cell(/Reinforcement/, 'amount').filter({ hasText: '1,500.00' }).waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'boq-failure');
    throw error;
  } finally {
    await other?.context().close();
    await page?.context().close();
    await server.stop();
  }
});
