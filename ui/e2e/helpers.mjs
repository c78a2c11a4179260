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
 * Returns {url, token, stop}; stop() ends the server and removes the folder.
 */
export async function startServer() {
  const dir = await mkdtemp(join(tmpdir(), 'korvata-e2e-'));
  const env = { ...process.env, KORVATA_ISOLATED_DIR: dir };
  delete env.KORVATA_TOKEN;
  const child = spawn(korvataBin, ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });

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
    await rm(dir, { recursive: true, force: true });
  };

  try {
    const url = await new Promise((found, failed) => {
      const lines = createInterface({ input: child.stdout });
      lines.on('line', (line) => {
        if (ADDRESS.test(line.trim())) {
          lines.removeAllListeners('line');
          child.stdout.resume(); // keep draining so the server never blocks on a full pipe
          found(line.trim());
        }
      });
      child.once('error', failed);
      exited.then(({ code, signal }) =>
        failed(new Error(`korvata --serve ended (code ${code}, signal ${signal}) before printing its address:\n${stderr}`)),
      );
    });
    return { url, token: new URL(url).searchParams.get('token'), stop };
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

/**
 * Launches headless Chromium with a fresh profile and returns a page.
 * Close it with `await page.context().close()`; the profile is removed then.
 */
export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'korvata-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumBin,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 800 },
  });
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
