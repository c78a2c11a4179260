// Every dialog closes on Esc, wherever it was opened from: the BOQ's dialogs
// chosen from the menu bar, from the command line and from the toolbar.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject } from './boq_seed.mjs';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function fromMenu(page, top, label) {
  await page.getByRole('menuitem', { name: top, exact: true }).click();
  await page.getByRole('menu', { name: top }).getByRole('menuitem', { name: label, exact: true }).click();
}

test('the BOQ dialogs close on Esc however they were opened', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    await page.getByRole('grid', { name: 'Bill of quantities' }).waitFor();

    const cases = [
      ['Find and replace', () => fromMenu(page, 'Edit', 'Find and replace…')],
      ['Global change', () => fromMenu(page, 'Edit', 'Global change…')],
      ['Go to BOQ item', () => fromMenu(page, 'Edit', 'Go to BOQ item…')],
      ['Columns', () => page.getByRole('button', { name: 'Columns', exact: true }).click()],
      [
        'Find and replace',
        () => fromMenu(page, 'Edit', 'Find and replace…'),
        // After a replacement, whose button was busy meanwhile.
        async (dialog) => {
          await dialog.getByLabel('Find').fill('nothing like this');
          await dialog.getByRole('button', { name: 'Replace all' }).click();
          await dialog.getByText('0 cells changed. Undo reverses them in one step.').waitFor();
        },
      ],
      [
        'Find and replace',
        async () => {
          // Chosen with the keyboard: the menu's own key handling ends before the dialog opens.
          await page.getByRole('menuitem', { name: 'Edit', exact: true }).focus();
          await page.keyboard.press('Enter');
          const entry = page.getByRole('menu', { name: 'Edit' }).getByRole('menuitem', { name: 'Find and replace…' });
          await entry.focus();
          await page.keyboard.press('Enter');
        },
      ],
    ];
    for (const [title, open, act] of cases) {
      await open();
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.waitFor();
      await act?.(dialog);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await page.getByRole('dialog').count(), 0, title);
    }
  } catch (error) {
    if (page) await screenshot(page, 'dialogs-escape-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
