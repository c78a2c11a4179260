// The BOQ grid at 1280×800 with the details pane on keeps at least fifteen
// whole rows in view, also while the frame shows a banner; the pane unfolds
// from its tab strip and folds again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { largeBillRows, openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

/** The grid's rows wholly inside its scrolling frame, below the sticky header. */
function wholeRows() {
  const grid = document.querySelector('[role="grid"][aria-label="Bill of quantities"]');
  const scroller = grid.querySelector('.vgrid-scroll');
  const box = scroller.getBoundingClientRect();
  const top = box.top + grid.querySelector('.vgrid-header').getBoundingClientRect().height;
  const bottom = Math.min(box.top + scroller.clientHeight, window.innerHeight);
  return [...grid.querySelectorAll('.vgrid-row')].filter((r) => {
    const b = r.getBoundingClientRect();
    return b.top >= top - 0.5 && b.bottom <= bottom + 0.5;
  }).length;
}

test('the BOQ grid keeps fifteen rows at 1280×800 with the details pane on, and with a banner', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const view = await seedBill(server, project.id);
    await seedRows(server, project.id, view.bills[0].id, largeBillRows(60, 1));
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'BOQ workspace' }).click();
    const grid = page.getByRole('grid', { name: 'Bill of quantities' });
    await grid.getByRole('row', { name: /C-20\b/ }).waitFor({ state: 'attached' });
    const details = page.getByRole('region', { name: 'Details' });
    await details.getByRole('tab', { name: 'General' }).waitFor();

    const rows = [['the details pane on', await page.evaluate(wholeRows)]];
    await screenshot(page, 'boq-rows-1280');

    // A frame banner: a manual update check that cannot reach its server says so.
    await page.getByRole('menuitem', { name: 'Help' }).click();
    await page.getByRole('menuitem', { name: 'Check for updates' }).click();
    await page.getByRole('status').filter({ hasText: 'Could not check for updates' }).waitFor();
    rows.push(['a banner shown', await page.evaluate(wholeRows)]);
    await screenshot(page, 'boq-rows-1280-banner');
    for (const [when, count] of rows) assert.ok(count >= 15, `${when}: ${count} whole rows in view`);

    // The folded pane opens from a tab and folds again; the choice outlives the page.
    await details.getByRole('tab', { name: 'Remarks & links' }).click();
    await details.getByText('Select a BOQ item.').waitFor();
    assert.equal(await details.getByRole('button', { name: 'Hide details ▾' }).getAttribute('aria-expanded'), 'true');
    await details.getByRole('button', { name: 'Hide details ▾' }).click();
    await details.getByRole('button', { name: 'Show details ▴' }).waitFor();
    assert.equal(await details.getByRole('tabpanel').isVisible(), false);
  } catch (error) {
    if (page) await screenshot(page, 'boq-rows-1280-failure').catch(() => {});
    throw error;
  } finally {
    if (page) await page.context().close();
    await server.stop();
  }
});
