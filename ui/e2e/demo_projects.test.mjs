// An administrator adds the demo projects from the Help menu, confirming with
// Enter, and finds the three of them in the projects window.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createWorkspaceAndAdmin, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('the demo projects arrive in the projects tree', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    page = await launchBrowser();
    await page.goto(server.url);

    await createWorkspaceAndAdmin(page);

    const tree = page.getByRole('tree', { name: 'Enterprise project structure' });
    const grid = page.getByRole('grid', { name: 'Projects' });
    await tree.getByRole('treeitem', { name: /Enterprise/ }).waitFor();

    await page.getByRole('menuitem', { name: 'Help', exact: true }).click();
    await page.getByRole('menu', { name: 'Help' }).getByRole('menuitem', { name: 'Add the demo projects…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add the demo projects' });
    await dialog.waitFor();
    // The confirmation is not destructive: its "Add" has the focus, so Enter adds.
    await dialog.getByRole('button', { name: 'Add', exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Add');
    await page.keyboard.press('Enter');
    await dialog.getByText('The three demo projects were added to the projects tree.').waitFor({ timeout: 120_000 });
    // "Close" takes the place of "Add" and the focus with it: Enter closes.
    await dialog.getByRole('button', { name: 'Close' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Close');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });

    await tree.getByRole('treeitem', { name: /Enterprise/ }).click();
    for (const code of ['DEMO-ST', 'DEMO-GV', 'DEMO-LH']) await grid.getByRole('row', { name: new RegExp(code) }).waitFor();
    const codes = (await grid.getByRole('row').allInnerTexts()).slice(1).map((text) => text.split('\t')[0].trim());
    assert.deepEqual(codes.sort(), ['DEMO-GV', 'DEMO-LH', 'DEMO-ST']);
    await screenshot(page, 'demo_projects');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
