// The payment grid on a large bill: a project of 50,000 items (five bills of
// 10,000, every tenth item a summary over the nine after it) with its first
// application open. The page opens the application and times its first rows
// and one typed quantity's round trip; beside them, on the same project in
// the same run, the BOQ grid's first rows and the raw get_period and load_boq
// over the loopback server.
//
//   node bench/payment_grid.bench.mjs        (KORVATA_BIN, ITEMS to change)
import { performance } from 'node:perf_hooks';
import { largeBillRows, openProject, seedProject, seedRows } from '../e2e/boq_seed.mjs';
import { call, launchBrowser, startServer } from '../e2e/helpers.mjs';

const ITEMS = Number(process.env.ITEMS ?? 50_000);
const BILLS = 5;

async function ok(server, command, args) {
  const res = await call(server, command, args);
  if (res.status !== 200) throw new Error(`${command}: ${JSON.stringify(res.body)}`);
  return res.body;
}

async function timed(fn) {
  const start = performance.now();
  const value = await fn();
  return [performance.now() - start, value];
}

function timeInPage(page, act, done) {
  return page.evaluate(
    ([actSource, doneSource]) =>
      new Promise((resolve, reject) => {
        const actFn = new Function(actSource);
        const doneFn = new Function(doneSource);
        const start = performance.now();
        actFn();
        const limit = start + 120_000;
        const poll = () => {
          if (doneFn()) resolve(performance.now() - start);
          else if (performance.now() > limit) reject(new Error('timed out'));
          else requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      }),
    [act, done],
  );
}

const click = (label) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '${label}').click()`;
const rowsShown = (grid) => `return document.querySelectorAll('[aria-label="${grid}"] .vgrid-row').length > 5;`;

async function main() {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server, { code: 'BIG', name: 'Large bill' });
    const view = await seedRows(server, project.id, null, largeBillRows(ITEMS, BILLS), 10_000);
    const periodId = await ok(server, 'start_next_period', { projectId: project.id, version: view.version, cutoff: null });
    const [rawPeriod, detail] = await timed(() => ok(server, 'get_period', { periodId }));
    const [rawBoq] = await timed(() => ok(server, 'load_boq', { projectId: project.id }));

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'BIG');
    const boqFirst = await timeInPage(page, click('BOQ workspace'), rowsShown('Bill of quantities'));
    const payFirst = await timeInPage(page, click('Payment applications'), rowsShown('Item valuation'));

    const grid = page.getByRole('grid', { name: 'Item valuation' });
    const headers = await grid.getByRole('columnheader').allTextContents();
    const column = headers.findIndex((h) => h.trim() === 'Applied to date');
    await grid.getByRole('row', { name: /walls, item 1\b/ }).getByRole('gridcell').nth(column).dblclick();
    await page.getByRole('textbox', { name: 'Applied to date' }).fill('7');
    const edit = await timeInPage(
      page,
      `const box = document.querySelector('input.vgrid-editor'); box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
      `const s = document.querySelector('[aria-label="Save status"]'); window.__sawSaving ||= s && s.textContent === 'Saving…'; return window.__sawSaving && s.textContent === '✓ Saved';`,
    );

    const ms = (v) => `${v.toFixed(0)} ms`;
    console.log(`Payment grid, ${detail.items.length} items (${(JSON.stringify(detail).length / 1e6).toFixed(1)} MB of JSON):`);
    console.log(`  raw get_period over the loopback server: ${ms(rawPeriod)}; raw load_boq on the same project: ${ms(rawBoq)}`);
    console.log(`  time to first rows, payment applications: ${ms(payFirst)}; BOQ workspace on the same project: ${ms(boqFirst)}`);
    console.log(`  a typed quantity saved and reloaded (400 ms of it the edit queue's wait): ${ms(edit)}`);
  } finally {
    await page?.context().close();
    await server.stop();
  }
}

await main();
