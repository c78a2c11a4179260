// The forensic compare on a large bill: a project of 50,000 items is made
// through the commands with two applications in which every item's applied
// quantity differs; the page opens the BOQ window first (the reference figure
// of boq_grid.bench.mjs, in the same run), then "Tools → Forensic compare…",
// and times the first rows of the comparison and a jump to its last row.
//
//   node bench/forensic_grid.bench.mjs       (KORVATA_BIN, ITEMS to change)
import { performance } from 'node:perf_hooks';
import { openProject, seedProject } from '../e2e/boq_seed.mjs';
import { call, launchBrowser, screenshot, startServer } from '../e2e/helpers.mjs';

const ITEMS = Number(process.env.ITEMS ?? 50_000);
const BILLS = 5;
const CHUNK = 10_000;

async function ok(server, command, args) {
  const res = await call(server, command, args);
  if (res.status !== 200) throw new Error(`${command}: ${JSON.stringify(res.body)}`);
  return res.body;
}

function makeRows() {
  const rows = [];
  for (let i = 0; i < ITEMS; i++) {
    rows.push({
      billNo: String(1 + Math.floor((i * BILLS) / ITEMS)),
      ref: `C-${i}`,
      description: `Reinforced concrete grade C${20 + (i % 30)} in walls, item ${i}`,
      unit: ['m3', 'm2', 'kg', 'nr'][i % 4],
      qty: String(100 + (i % 900)),
      rate: `${10 + (i % 90)}.${i % 100}`,
      remarks: '',
      isSubItem: false,
      isSummary: false,
    });
  }
  return rows;
}

async function seed(server) {
  const project = await seedProject(server, { code: 'BIG', name: 'Large bill' });
  const projectId = project.id;
  let view = await ok(server, 'load_boq', { projectId });
  const rows = makeRows();
  for (let at = 0; at < rows.length; at += CHUNK) {
    view = await ok(server, 'append_boq_rows', { projectId, version: view.version, billId: null, rows: rows.slice(at, at + CHUNK) });
  }
  const ids = view.items.map((item) => item.id);
  const version = () => ok(server, 'project_version_of', { projectId });
  const applied = async (periodId, extra) => {
    for (let at = 0; at < ids.length; at += CHUNK) {
      const edits = ids.slice(at, at + CHUNK).map((itemId, i) => ({ itemId, which: 'sub', qty: String(((at + i) % 50) + 1 + extra) }));
      await ok(server, 'set_period_quantities', { periodId, version: await version(), edits });
    }
  };
  const first = await ok(server, 'start_next_period', { projectId, version: await version(), cutoff: '2025-01-31' });
  await applied(first, 0);
  await ok(server, 'transition_period', { periodId: first, version: await version(), action: 'submit', on: '2025-02-01' });
  const second = await ok(server, 'start_next_period', { projectId, version: await version(), cutoff: '2025-02-28' });
  await applied(second, 1);

  const raw = performance.now();
  const compared = await ok(server, 'forensic_compare', { periodA: first, periodB: second, certified: false });
  const compareMs = performance.now() - raw;
  if (compared.rows.length !== ITEMS) throw new Error(`expected ${ITEMS} changed rows, got ${compared.rows.length}`);
  return { projectId, compareMs, bytes: JSON.stringify(compared).length };
}

/** Runs `act` in the page and waits, frame by frame, until `done` holds; answers the milliseconds. */
function timeInPage(page, act, done, arg) {
  return page.evaluate(
    ([actSource, doneSource, a]) =>
      new Promise((resolve, reject) => {
        const actFn = new Function('arg', actSource);
        const doneFn = new Function('arg', doneSource);
        const start = performance.now();
        actFn(a);
        const limit = start + 120_000;
        const poll = () => {
          if (doneFn(a)) resolve(performance.now() - start);
          else if (performance.now() > limit) reject(new Error('timed out'));
          else requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      }),
    [act, done, arg],
  );
}

const openWindow = (label) => `[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === '${label}').click()`;
const forensicRows = `document.querySelectorAll('[role="grid"][aria-label="Forensic compare"] .vgrid-row')`;
const lastRowShown = `return !!document.querySelector('[role="grid"][aria-label="Forensic compare"] [aria-rowindex="${ITEMS + 1}"]');`;

async function main() {
  const server = await startServer();
  let page;
  try {
    const seeded = await seed(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'BIG');

    const boqFirstRows = await timeInPage(page, openWindow('BOQ workspace'), `return document.querySelectorAll('.vgrid-row').length > 5;`);

    await page.getByRole('menuitem', { name: 'Tools' }).click();
    const firstRows = await timeInPage(
      page,
      `[...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === 'Forensic compare…').click()`,
      `return ${forensicRows}.length > 5 && document.body.textContent.includes('Total (${ITEMS} item(s) changed)');`,
    );
    const drawn = await page.locator('[role="grid"][aria-label="Forensic compare"] .vgrid-row').count();
    const toEnd = await timeInPage(
      page,
      `const g = document.querySelector('[role="grid"][aria-label="Forensic compare"]'); g.focus();
       g.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }));`,
      lastRowShown,
    );
    await screenshot(page, 'forensic-large');

    const ms = (v) => `${v.toFixed(0)} ms`;
    console.log(`Forensic compare, ${ITEMS} items, every one changed:`);
    console.log(`  beside it: BOQ window to first rows: ${ms(boqFirstRows)}; forensic_compare over the loopback server: ${ms(seeded.compareMs)} (${(seeded.bytes / 1e6).toFixed(1)} MB)`);
    console.log(`  open the dialog → first rows and the total line: ${ms(firstRows)} (${drawn} rows drawn)`);
    console.log(`  jump to the last row (Ctrl+End): ${ms(toEnd)}`);
  } finally {
    await page?.context().close();
    await server.stop();
  }
}

await main();
