// A new user's first day with the BOQ screens against the real core: three
// bills made on the bills screen each get a first item typed in the BOQ
// workspace, a refused quantity shows the stored value again, a BOQ command
// chosen from the menu on the bills screen reaches the BOQ screen, long texts
// end in an ellipsis, and a read-only user finds the writing menu entries
// disabled with the reason.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

const QTY = 3;

async function menu(page, top, label) {
  await page.getByRole('menuitem', { name: top, exact: true }).click();
  return page.getByRole('menu', { name: top }).getByRole('menuitem', { name: label, exact: true });
}

/** Texts cut off without an ellipsis inside the given elements, and elements that scroll sideways though they must not. */
function clippedTexts(page, selectors) {
  return page.evaluate((list) => {
    const found = [];
    for (const selector of list) {
      for (const root of document.querySelectorAll(selector)) {
        for (const el of [root, ...root.querySelectorAll('*')]) {
          const style = getComputedStyle(el);
          if (style.display === 'inline' || !el.textContent.trim()) continue;
          if (!['hidden', 'clip'].includes(style.overflowX)) continue;
          if (el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== 'ellipsis') found.push(`${selector}: ${el.className || el.tagName} "${el.textContent.slice(0, 40)}"`);
        }
      }
    }
    return found;
  }, selectors);
}

test('bills get first items, refused edits show the stored value, menu commands reach the BOQ screen, long texts end in an ellipsis', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server, { code: 'P-100', name: 'Tender estimate & adjudication of the north tower podium' });
    page = await launchBrowser();
    const refusedLoads = [];
    page.on('response', (r) => r.url().includes('/shell/list') && r.status() !== 200 && refusedLoads.push(r.url()));
    await page.goto(server.url);
    await openProject(page, 'P-100');

    // Three bills on the bills screen, the first with a long name.
    await page.getByRole('button', { name: 'Bills / CBS' }).click();
    const names = ['Substructure works including piling, pile caps and ground beams', 'Superstructure', 'Finishes'];
    for (const name of names) {
      await page.getByRole('toolbar', { name: 'Bills' }).getByRole('button', { name: 'New bill' }).click();
      const dialog = page.getByRole('dialog', { name: 'New bill' });
      await dialog.getByLabel('Name').fill(name);
      await dialog.getByRole('button', { name: 'Save' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    await page.getByRole('grid', { name: 'Bills' }).getByRole('row', { name: /Finishes/ }).waitFor();

    // Each bill's row stands in the outline while it is empty; "+ Item" with it selected adds to it.
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    const grid = page.getByRole('grid', { name: 'Bill of quantities' });
    const toolbar = page.getByRole('toolbar', { name: 'BOQ', exact: true });
    const saved = () => page.getByRole('status', { name: 'Save status' }).filter({ hasText: '✓ Saved' }).waitFor();
    const totals = page.getByLabel('BOQ totals');
    for (const [i, name] of names.entries()) {
      await grid.getByRole('row', { name: new RegExp(`Bill ${i + 1} — ${name.slice(0, 12)}`) }).click();
      await toolbar.getByRole('button', { name: '+ Item' }).click();
      await totals.getByText(i === 0 ? '1 item' : `${i + 1} items`, { exact: true }).waitFor();
      // The grid takes the focus back once the new row is drawn; keys sent before that would be lost.
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Bill of quantities');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.type(`First item of bill ${i + 1}, typed by hand with a description long enough to need an ellipsis`);
      await page.keyboard.press('Enter');
      await saved();
    }
    const view = (await call(server, 'load_boq', { projectId: project.id })).body;
    assert.deepEqual(
      view.bills.map((b) => view.items.filter((it) => it.billId === b.id).map((it) => it.description.slice(0, 23))),
      [['First item of bill 1, t'], ['First item of bill 2, t'], ['First item of bill 3, t']],
    );

    // A refused quantity: the stored value again, the item named, and no "All changes saved" until a change succeeds.
    const first = view.items.find((it) => it.billId === view.bills[0].id);
    const itemRow = grid.getByRole('row', { name: /First item of bill 1/ });
    await itemRow.getByRole('gridcell').nth(QTY).click();
    await page.keyboard.type('abc');
    await page.keyboard.press('Enter');
    const who = first.ref ? `BOQ ID ${first.ref}` : 'Row 2';
    await page.getByRole('alert').filter({ hasText: `${who}: Quantity must be a number.` }).waitFor();
    await itemRow.getByRole('gridcell').nth(QTY).filter({ hasText: /^0$/ }).waitFor();
    await page.getByRole('banner').getByText('Last change not saved').waitFor();
    assert.equal(await page.getByText('All changes saved').count(), 0);
    await screenshot(page, 'boq-refused-edit');
    await itemRow.getByRole('gridcell').nth(QTY).click();
    await page.keyboard.type('2');
    await page.keyboard.press('Enter');
    await saved();
    await page.getByRole('banner').getByText('✓ All changes saved').waitFor();
    await page.getByRole('contentinfo', { name: 'Status' }).getByText('✓ All changes saved').waitFor();
    assert.equal(await page.getByRole('alert').filter({ hasText: 'Quantity must be a number.' }).count(), 0);

    // Long texts end in an ellipsis, and the navigator does not scroll sideways.
    await itemRow.getByRole('gridcell').nth(0).click();
    await page.keyboard.type('1.001.01-A-EXTRA-LONG-REFERENCE');
    await page.keyboard.press('Enter');
    await saved();
    await itemRow.getByRole('gridcell').nth(0).filter({ hasText: '1.001.01-A-EXTRA-LONG-REFERENCE' }).waitFor();
    assert.deepEqual(await clippedTexts(page, ['nav[aria-label="Modules"]', '.vgrid']), []);
    await screenshot(page, 'boq-grid-long-texts');

    // Export chosen from the menu while the bills screen shows: the BOQ screen opens its save dialog.
    await page.getByRole('button', { name: 'Bills / CBS' }).click();
    await page.getByRole('grid', { name: 'Bills' }).getByRole('row', { name: /Finishes/ }).waitFor();
    assert.deepEqual(await clippedTexts(page, ['nav[aria-label="Modules"]', '.bills-window']), []);
    const billsTable = page.locator('.bills-window .grid-scroll');
    assert.ok(await billsTable.evaluate((el) => el.scrollWidth <= el.clientWidth), 'the bills table fits at 1280 pixels');
    await screenshot(page, 'bills-long-texts');
    await (await menu(page, 'File', 'Export BOQ to Excel (with formulas)')).click();
    const chooser = page.getByRole('dialog', { name: 'Save as' });
    await until(async () => (await chooser.getByLabel('File name').inputValue()) === 'P-100 BOQ.xlsx', 'the proposed file name');
    await chooser.getByLabel('File name').fill(join(server.dir, 'P-100 BOQ.xlsx'));
    await chooser.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Exported to P-100 BOQ.xlsx' }).waitFor();
    assert.deepEqual(refusedLoads, []);
    await page.getByText('3 items').waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'boq-first-day-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a read-only user finds the writing menu entries disabled, with the reason', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const created = await call(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    assert.equal((await call(server, 'set_project_members', { id: project.id, userIds: [created.body] })).status, 200);
    await call(server, 'logout', {});
    assert.equal((await call(server, 'login', { username: 'vera', password: 'temporary pass 1' })).status, 200);
    assert.equal((await call(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' })).status, 200);

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    await page.getByRole('grid', { name: 'Bill of quantities' }).waitFor();

    const boqReason = 'Your access profile allows viewing BOQ workspace, not changes.';
    for (const [top, label, reason] of [
      ['File', 'New project…', 'Your access profile allows viewing Projects (EPS), not changes.'],
      ['File', 'Import BOQ (Excel / PDF / paste)…', boqReason],
      ['File', 'Import updates from Excel…', boqReason],
      ['Edit', 'Find and replace…', boqReason],
      ['Edit', 'Global change…', boqReason],
    ]) {
      const entry = await menu(page, top, label);
      assert.equal(await entry.getAttribute('aria-disabled'), 'true', label);
      assert.equal(await entry.getAttribute('title'), reason, label);
      await entry.click({ force: true });
      await page.keyboard.press('Escape');
    }
    const exportEntry = await menu(page, 'File', 'Export BOQ to Excel (with formulas)');
    assert.equal(await exportEntry.getAttribute('aria-disabled'), null);
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await page.getByRole('toolbar', { name: 'BOQ', exact: true }).getByRole('button', { name: '+ Item' }).count(), 0);
    await screenshot(page, 'boq-read-only-menu');
  } catch (error) {
    if (page) await screenshot(page, 'boq-read-only-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
