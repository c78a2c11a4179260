import assert from 'node:assert/strict';
import { test } from 'node:test';
import { call, launchBrowser, skipWithoutServer, startServer } from './helpers.mjs';

test('the page served by korvata --serve keeps its token and reaches the core', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const info = await call(server, 'app_info');
    assert.equal(info.status, 200);
    assert.equal(info.body.version, '0.5.0');

    page = await launchBrowser();
    await page.goto(server.url);
    await page.getByRole('heading', { name: 'Create a workspace', level: 1 }).waitFor();

    // The token leaves the address bar but stays for reloads.
    assert.ok(!page.url().includes('token='), page.url());
    assert.equal(await page.evaluate(() => sessionStorage.getItem('korvata.token')), server.token);
    await page.reload();
    await page.getByRole('heading', { name: 'Create a workspace', level: 1 }).waitFor();
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
