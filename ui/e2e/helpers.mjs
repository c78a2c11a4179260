// Shared pieces of the browser tests: the native server in --serve mode and
// Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '..');

/** The native executable under test: $KORVATA_BIN, else ../build/korvata. */
export const korvataBin = resolve(uiDir, process.env.KORVATA_BIN ?? '../build/korvata');

export const chromiumBin = process.env.CHROMIUM_BIN ?? '/usr/bin/chromium';

export const artifactsDir = join(here, 'artifacts');

/**
 * Skip reason for tests that need the native server: set only when the
 * executable is missing outside CI. In CI a missing executable fails the test.
 */
export const skipWithoutServer =
  !existsSync(korvataBin) && !process.env.CI ? `no Korvata executable at ${korvataBin}` : false;

const ADDRESS = /^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/;

/**
 * Starts `korvata --serve --port 0` in a fresh isolated folder and waits for the
 * address it prints (lines before it, such as log lines, are skipped).
 * Options: `bin` (another executable), `env` (added to the environment),
 * `dir` (a folder of the caller's to use instead, kept by stop(): the next
 * server started on it opens its workspace at start).
 * Returns {url, token, dir, lines, stop}: `lines` keeps every line of standard
 * output; stop() ends the server and removes the folder.
 */
export async function startServer({ bin = korvataBin, env: extra = {}, dir: given } = {}) {
  const dir = given ?? (await mkdtemp(join(tmpdir(), 'korvata-e2e-')));
  // The frame's silent update check goes to a closed port here, never to the release server.
  const env = { ...process.env, KORVATA_ISOLATED_DIR: dir, KORVATA_UPDATE_FEED: 'http://127.0.0.1:9/latest.json', ...extra };
  delete env.KORVATA_TOKEN;
  const child = spawn(bin, ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];

  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    }
    if (!given) await rm(dir, { recursive: true, force: true });
  };

  try {
    const url = await new Promise((found, failed) => {
      const lines = createInterface({ input: child.stdout });
      let seen = false;
      lines.on('line', (line) => {
        output.push(line); // keeps draining, so the server never blocks on a full pipe
        if (!seen && ADDRESS.test(line.trim())) {
          seen = true;
          found(line.trim());
        }
      });
      child.once('error', failed);
      exited.then(({ code, signal }) =>
        failed(new Error(`korvata --serve ended (code ${code}, signal ${signal}) before printing its address:\n${stderr}`)),
      );
    });
    return { url, token: new URL(url).searchParams.get('token'), dir, lines: output, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-quic',
  '--no-first-run',
  '--disable-component-update',
  '--disable-sync',
];

// How long a wait for the page's state may take before it fails: far beyond what a
// loaded two-core machine needs, so that a test fails on a wrong state, never on a slow one.
const WAIT_BOUND_MS = 60_000;

// Under the test runner one browser serves every test of a file, each test in a
// fresh context of its own (no shared cookies, storage or permissions); it
// closes after the file's last test. Elsewhere (the benches) each call
// launches a browser with a fresh profile.
let sharedBrowser;
if (process.env.NODE_TEST_CONTEXT) {
  const { after } = await import('node:test');
  after(async () => {
    if (sharedBrowser) await (await sharedBrowser).close();
  });
}

/**
 * Opens a page in headless Chromium, in a context of its own.
 * Close it with `await page.context().close()`.
 */
export async function launchBrowser() {
  const viewport = { width: 1280, height: 800 };
  if (process.env.NODE_TEST_CONTEXT) {
    sharedBrowser ??= chromium.launch({ executablePath: chromiumBin, headless: true, args: CHROMIUM_ARGS });
    const context = await (await sharedBrowser).newContext({ viewport });
    context.setDefaultTimeout(WAIT_BOUND_MS);
    return context.newPage();
  }
  const profile = await mkdtemp(join(tmpdir(), 'korvata-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumBin,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport,
  });
  context.setDefaultTimeout(WAIT_BOUND_MS);
  context.once('close', () => {
    rm(profile, { recursive: true, force: true }).catch(() => {});
  });
  return context.pages()[0] ?? (await context.newPage());
}

/** Saves a full-page screenshot as e2e/artifacts/<name>.png. */
export async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), fullPage: true });
}

/** First start through the page: the default workspace, then the Administrator "Ada Admin", signed in. */
export async function createWorkspaceAndAdmin(page) {
  await page.getByRole('heading', { name: 'Create a workspace', level: 1 }).waitFor();
  await page.getByRole('button', { name: 'Create workspace' }).click();
  await page.getByRole('heading', { name: 'Create the Administrator', level: 1 }).waitFor();
  await page.getByLabel('Your name').fill('Ada Admin');
  await page.getByLabel('Password', { exact: true }).fill('correct horse');
  await page.getByLabel('Confirm password').fill('correct horse');
  await page.getByRole('button', { name: 'Create and sign in' }).click();
}

/** Calls a command over the loopback server, as the page does; resolves with {status, body}. */
export async function call(server, command, args = {}) {
  const res = await fetch(new URL(`/ipc/${command}`, server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Korvata-Token': server.token },
    body: JSON.stringify(args),
  });
  return { status: res.status, body: await res.json() };
}

/**
 * Waits until `check()` is truthy, polling; fails with `what` after `ms`, a
 * bound generous enough for a loaded machine (a test that passes never waits that long).
 */
export async function until(check, what, ms = 60_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}
