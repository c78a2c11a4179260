// The page's first card: a workspace with the demo projects (and one with a
// project of 50,000 items) is made through the commands and closed; then, run
// after run, `korvata --serve` starts on it (the workspace opens at start, as
// the last one used), the address is opened in Chromium as soon as the server
// prints it, and the time from navigation to the first card of the start
// screen (the sign-in card) being drawn is read in the page. Beside it the
// same on a server already running (the page opened again), the page's own
// steps (document, start script, page script, the end of its run, the first
// calls) and the raw limit: fetching index.html and its scripts over the
// loopback as the browser asks for them (brotli accepted).
//
//   node bench/first_card.bench.mjs       (KORVATA_BIN; ITEMS=0 skips the large workspace, RUNS to change)
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { largeBillRows, seedProject, seedRows } from '../e2e/boq_seed.mjs';
import { call, launchBrowser, screenshot, startServer } from '../e2e/helpers.mjs';

const ITEMS = Number(process.env.ITEMS ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 7);
const CARD = '.gate-card';

async function ok(server, command, args) {
  const res = await call(server, command, args);
  if (res.status !== 200) throw new Error(`${command}: ${JSON.stringify(res.body).slice(0, 400)}`);
  return res.body;
}

/** The demo projects' workspace in a folder of its own; the server is stopped after. */
async function demoWorkspace() {
  const dir = await mkdtemp(join(tmpdir(), 'korvata-first-card-'));
  const server = await startServer({ dir });
  try {
    await seedProject(server, { code: 'P-100', name: 'North tower' });
    await ok(server, 'add_demo_projects', {});
  } finally {
    await server.stop();
  }
  return dir;
}

/** The same with one more project of ITEMS items (every tenth a summary over the nine after it). */
async function largeWorkspace() {
  const dir = await mkdtemp(join(tmpdir(), 'korvata-first-card-'));
  const server = await startServer({ dir });
  try {
    const project = await seedProject(server, { code: 'BIG', name: 'Large bill' });
    await ok(server, 'add_demo_projects', {});
    await seedRows(server, project.id, null, largeBillRows(ITEMS), 10_000);
  } finally {
    await server.stop();
  }
  return dir;
}

// Installed before the page's own script: stamps the first frame in which the
// card stands drawn, in milliseconds since navigation began.
const STAMP_CARD = `
  (() => {
    const look = () => {
      const card = document.querySelector('${CARD}');
      if (card && card.getBoundingClientRect().height > 0) {
        requestAnimationFrame(() => { window.__firstCard = performance.now(); });
        return;
      }
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  })();`;

/** Opens url in a fresh page; answers the card's time and the page's steps, all since navigation began. */
async function openOnce(context, url) {
  const page = await context.newPage();
  try {
    await page.addInitScript(STAMP_CARD);
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__firstCard !== undefined, null, { timeout: 60_000, polling: 50 });
    return await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const resources = performance.getEntriesByType('resource');
      const script = resources.find((r) => r.name.includes('/assets/index.js'));
      const start = resources.find((r) => r.name.includes('/assets/start.js'));
      const calls = resources
        .filter((r) => r.name.includes('/ipc/') && r.startTime < window.__firstCard)
        .map((r) => ({ name: r.name.split('/ipc/')[1], start: r.startTime, end: r.responseEnd }));
      return {
        card: window.__firstCard,
        documentEnd: nav.responseEnd,
        scriptEnd: script ? script.responseEnd : NaN,
        startEnd: start ? start.responseEnd : NaN,
        domContentLoaded: nav.domContentLoadedEventStart,
        calls,
      };
    });
  } finally {
    await page.close();
  }
}

/** The raw limit: index.html, then its scripts side by side (as the browser asks for them), over the loopback. */
async function rawFetch(url) {
  const headers = { 'Accept-Encoding': 'gzip, deflate, br' };
  const start = performance.now();
  const index = await fetch(url, { headers });
  const html = await index.text();
  const sources = [...html.matchAll(/<script[^>]*src="([^"]+)"/g)].map((m) => m[1]);
  await Promise.all(sources.map(async (src) => (await fetch(new URL(src, url), { headers })).arrayBuffer()));
  return performance.now() - start;
}

const median = (values) => {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};

async function measure(name, dir, context) {
  const fresh = [];
  const again = [];
  const raw = [];
  let steps;
  for (let run = 0; run < RUNS; run++) {
    const server = await startServer({ dir });
    try {
      const first = await openOnce(context, server.url);
      fresh.push(first.card);
      steps = first;
      raw.push(await rawFetch(server.url));
      again.push((await openOnce(context, server.url)).card);
      if (run === RUNS - 1) {
        const page = await context.newPage();
        await page.goto(server.url);
        await page.locator(CARD).waitFor();
        await screenshot(page, `first_card_${name}`);
        await page.close();
      }
    } finally {
      await server.stop();
    }
  }
  return { fresh: median(fresh), again: median(again), raw: median(raw), all: fresh, steps };
}

async function main() {
  const dirs = [['demo projects', await demoWorkspace()]];
  if (ITEMS > 0) dirs.push([`demo projects and ${ITEMS.toLocaleString('en')} items`, await largeWorkspace()]);
  const page = await launchBrowser();
  const context = page.context();
  try {
    for (const [name, dir] of dirs) {
      const m = await measure(name.split(' ')[0] + (name.includes('items') ? '_large' : ''), dir, context);
      console.log(`workspace with ${name} (median of ${RUNS} runs, ms since navigation began)`);
      console.log(`  first card, server just started         ${m.fresh.toFixed(1).padStart(8)}   (runs: ${m.all.map((x) => x.toFixed(0)).join(' ')})`);
      console.log(`  first card, server already running      ${m.again.toFixed(1).padStart(8)}`);
      console.log(`  raw limit: index.html + its scripts     ${m.raw.toFixed(1).padStart(8)}`);
      console.log(`  last run's steps: document ${m.steps.documentEnd.toFixed(1)}, start script ${m.steps.startEnd.toFixed(1)}, page script ${m.steps.scriptEnd.toFixed(1)}, page script run ${m.steps.domContentLoaded.toFixed(1)}`);
      for (const c of m.steps.calls) console.log(`    ${c.name.padEnd(28)} ${c.start.toFixed(1).padStart(8)} → ${c.end.toFixed(1)}`);
    }
  } finally {
    await context.close();
    for (const [, dir] of dirs) await rm(dir, { recursive: true, force: true });
  }
}

await main();
