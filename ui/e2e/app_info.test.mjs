import assert from 'node:assert/strict';
import { test } from 'node:test';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('the page served by korvata --serve shows the version and the stages', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    page = await launchBrowser();
    await page.goto(server.url);

    await page.getByRole('heading', { name: 'Korvata', level: 1 }).waitFor();
    await page.getByText('Version 0.5.0', { exact: true }).waitFor();
    await page.getByRole('heading', { name: 'Set up', exact: true }).waitFor();
    assert.equal(await page.getByRole('heading', { level: 3 }).count(), 8);

    // The token leaves the address bar but stays for reloads.
    assert.ok(!page.url().includes('token='), page.url());
    assert.equal(await page.evaluate(() => sessionStorage.getItem('korvata.token')), server.token);

    await screenshot(page, 'app_info');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
