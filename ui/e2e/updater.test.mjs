// The updater against a release feed served by the test on 127.0.0.1: a
// package with a bad signature is refused and nothing changes; a signed one is
// installed over the program file and the program starts again.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmod, copyFile, mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { call, korvataBin, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';
import { minisignKeyPair } from './minisign.mjs';

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A release server: GET /latest.json and GET /korvata, contents set by the test. */
async function releaseServer() {
  const state = { feed: null, pkg: Buffer.alloc(0) };
  const server = createServer((req, res) => {
    if (req.url === '/latest.json' && state.feed) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(state.feed));
    } else if (req.url === '/korvata') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': state.pkg.length });
      res.end(state.pkg);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { state, base, close: () => new Promise((done) => server.close(done)) };
}

test('an update with a bad signature is refused; a signed one is installed and started', { skip: skipWithoutServer, timeout: 180_000 }, async () => {
  const folder = await mkdtemp(join(tmpdir(), 'korvata-update-'));
  const program = join(folder, 'korvata');
  await copyFile(korvataBin, program);
  await chmod(program, 0o755);
  const original = await readFile(program);
  const pkg = Buffer.concat([original, Buffer.from('\nKORVATA TEST PACKAGE 0.6.0\n')]);

  const keys = minisignKeyPair();
  const releases = await releaseServer();
  releases.state.pkg = pkg;
  const offer = (signature) => {
    releases.state.feed = {
      version: '0.6.0',
      notes: 'Faster imports and a clearer dashboard.',
      pub_date: '2026-02-01T00:00:00Z',
      url: `${releases.base}/korvata`,
      signature: Buffer.from(signature).toString('base64'),
    };
  };

  const server = await startServer({
    bin: program,
    env: { KORVATA_UPDATE_FEED: `${releases.base}/latest.json`, KORVATA_UPDATE_PUBKEY: keys.publicKeyText },
  });
  let page;
  try {
    // A workspace with its Administrator, signed in, made through the core itself.
    assert.equal((await call(server, 'create_workspace', { path: join(server.dir, 'Smoke.kvxdb'), name: 'My company', country: 'SA', currency: 'SAR' })).status, 200);
    assert.equal((await call(server, 'setup_first_admin', { name: 'Ada Admin', username: 'admin', password: 'correct horse battery' })).status, 200);

    // The silent check at the frame's start offers the release; its signature covers other bytes.
    offer(keys.signature(Buffer.from('not the package')));
    page = await launchBrowser();
    await page.goto(server.url);
    const banner = page.getByRole('status').filter({ hasText: 'is available.' });
    await banner.waitFor();
    assert.equal(await banner.textContent(), 'Korvata 0.6.0 is available. Faster imports and a clearer dashboard.Install and restartLater');
    assert.ok(Number(await page.evaluate(() => localStorage.getItem('korvata.updates.lastCheck'))) > 0);
    await screenshot(page, 'update-available');
    await page.getByRole('button', { name: 'Install and restart' }).click();
    await page.getByText("Could not check for updates: The update's signature is not valid. Nothing was installed.").waitFor({ timeout: 60_000 });
    await screenshot(page, 'update-refused');
    assert.equal(sha(await readFile(program)), sha(original));

    // A manual check now finds it signed by our key: installed, then the program starts again.
    offer(keys.signature(pkg));
    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('menuitem', { name: 'Help' }).click();
    await page.getByRole('menuitem', { name: 'Check for updates' }).click();
    await page.getByRole('button', { name: 'Install and restart' }).click();
    await page.getByRole('heading', { name: 'Sign in to My company', level: 1 }).waitFor({ timeout: 90_000 });
    assert.equal(sha(await readFile(program)), sha(pkg));
    const addresses = server.lines.filter((line) => line.startsWith('http://127.0.0.1:'));
    assert.equal(addresses.length, 2, server.lines.join('\n'));
    assert.equal(addresses[0], addresses[1]);
    await screenshot(page, 'update-restarted');
    assert.equal((await until(() => call(server, 'app_info').catch(() => null), 'the restarted core')).body.version, '0.5.0');
  } finally {
    await page?.context().close();
    await server.stop();
    await releases.close();
    await rm(folder, { recursive: true, force: true });
  }
});
