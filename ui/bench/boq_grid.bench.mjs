// The BOQ grid on a large bill: a project of 50,000 items (five bills of
// 10,000, every tenth item a summary over the nine after it) is made through
// the commands, every item given a value of one code type, then the page
// opens it and times the first rows, a search, a rule filter, clearing it,
// grouping by the code type, a rule on it and a jump to the end.
//
// The first rows, from the click that opens the window, stand beside their
// floor measured in the same run: load_boq over the loopback to the last
// byte of its reply (read, not parsed); each the median of RUNS.
//
//   node bench/boq_grid.bench.mjs            (KORVATA_BIN, ITEMS, RUNS to change)
import { performance } from 'node:perf_hooks';
import { openProject, seedProject } from '../e2e/boq_seed.mjs';
import { call, launchBrowser, screenshot, startServer } from '../e2e/helpers.mjs';

const ITEMS = Number(process.env.ITEMS ?? 50_000);
const BILLS = 5;
const RUNS = Number(process.env.RUNS ?? 3);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function makeRows() {
  const rows = [];
  for (let i = 0; i < ITEMS; i++) {
    const summary = i % 10 === 0;
    rows.push({
      billNo: String(1 + Math.floor((i * BILLS) / ITEMS)),
      ref: `C-${i}`,
      description: summary ? `Section ${i / 10}: concrete works` : `Reinforced concrete grade C${20 + (i % 30)} in walls, item ${i}`,
      unit: ['m3', 'm2', 'kg', 'nr'][i % 4],
      qty: String((i * 37) % 1000),
      rate: `${10 + (i % 90)}.${i % 100}`,
      remarks: i % 50 === 0 ? 'See https://example.com/drawings' : '',
      isSubItem: !summary,
      isSummary: summary,
    });
  }
  return rows;
}

async function seed(server) {
  const project = await seedProject(server, { code: 'BIG', name: 'Large bill' });
  const rows = makeRows();
  const started = performance.now();
  let view = (await call(server, 'load_boq', { projectId: project.id })).body;
  for (let at = 0; at < rows.length; at += 10_000) {
    const res = await call(server, 'append_boq_rows', { projectId: project.id, version: view.version, billId: null, rows: rows.slice(at, at + 10_000) });
    if (res.status !== 200) throw new Error(`append_boq_rows: ${JSON.stringify(res.body)}`);
    view = res.body;
  }
  const seeded = performance.now() - started;

  // A code type with ten values, one on every item: a summary item and its sub-items share one.
  const codeStart = performance.now();
  const typeId = (await call(server, 'add_code_type', { projectId: project.id, name: 'Zone' })).body;
  const values = [];
  for (let z = 1; z <= 10; z++) {
    values.push((await call(server, 'add_code_value', { typeId, parentId: null, code: `Z${z}`, description: `Zone ${z}` })).body);
  }
  for (let at = 0; at < view.items.length; at += 10_000) {
    const edits = view.items.slice(at, at + 10_000).map((item, i) => ({ itemId: item.id, field: `code:${typeId}`, value: String(values[Math.floor((at + i) / 10) % 10]) }));
    const res = await call(server, 'edit_boq_cells', { projectId: project.id, version: view.version, edits });
    if (res.status !== 200) throw new Error(`edit_boq_cells: ${JSON.stringify(res.body)}`);
    view = { ...view, version: res.body.version };
  }
  const coded = performance.now() - codeStart;
  const loaded = await call(server, 'load_boq', { projectId: project.id });
  return { project, seeded, coded, items: loaded.body.items.length, bytes: JSON.stringify(loaded.body).length, valueId: values[2] };
}

/** load_boq over the loopback, from the request to the last byte of the reply (not parsed); answers the milliseconds. */
async function loadToLastByte(server, projectId) {
  const started = performance.now();
  const res = await fetch(new URL('/ipc/load_boq', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Korvata-Token': server.token },
    body: JSON.stringify({ projectId }),
  });
  const bytes = await res.arrayBuffer();
  if (res.status !== 200 || bytes.byteLength === 0) throw new Error(`load_boq: HTTP ${res.status}`);
  return performance.now() - started;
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
        const limit = start + 60_000;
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

const itemRows = `return [...document.querySelectorAll('.vgrid-row')].filter((r) => !r.classList.contains('boq-group'))`;
const firstRowsShown = `${itemRows.replace('return ', 'const rows = ')}; return rows.length > 5;`;

async function main() {
  const server = await startServer();
  let page;
  try {
    const seeded = await seed(server);
    const loads = [];
    for (let run = 0; run < RUNS; run++) loads.push(await loadToLastByte(server, seeded.project.id));
    page = await launchBrowser();
    // Each run opens the page afresh and the window from its button.
    const firstRuns = [];
    const wholeRuns = [];
    const steps = [];
    const wholeShown = `return [...document.querySelectorAll('[aria-label="BOQ totals"] span')].some((s) => s.textContent === '${seeded.items.toLocaleString('en-US')} items');`;
    for (let run = 0; run < RUNS; run++) {
      await page.goto(server.url);
      await openProject(page, 'BIG');
      const times = await page.evaluate(
        ([firstSource, wholeSource]) =>
          new Promise((resolve, reject) => {
            const first = new Function(firstSource);
            const whole = new Function(wholeSource);
            const start = performance.now();
            [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'BOQ workspace').click();
            const limit = start + 60_000;
            let firstAt = null;
            const poll = () => {
              const now = performance.now();
              if (firstAt === null && first()) firstAt = now - start;
              if (firstAt !== null && whole()) {
                // Where the page's load_boq stood meanwhile, from the click.
                const load = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/ipc/load_boq')).at(-1);
                const from = (t) => (load ? t - start : NaN);
                resolve({ first: firstAt, whole: now - start, sent: from(load?.startTime), firstByte: from(load?.responseStart), lastByte: from(load?.responseEnd) });
              }
              else if (now > limit) reject(new Error('timed out'));
              else requestAnimationFrame(poll);
            };
            requestAnimationFrame(poll);
          }),
        [firstRowsShown, wholeShown],
      );
      firstRuns.push(times.first);
      wholeRuns.push(times.whole);
      steps.push(times);
    }
    const firstRows = median(firstRuns);
    const drawn = await page.locator('.vgrid-row').count();
    await screenshot(page, 'boq-large');

    const typeSearch = `
      const box = document.querySelector('input[aria-label="Find in BOQ"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(box, arg);
      box.dispatchEvent(new Event('input', { bubbles: true }));`;
    const search = await timeInPage(
      page,
      typeSearch,
      `const cells = [...document.querySelectorAll('.vgrid-row:not(.boq-group) [aria-colindex="1"]')]; return cells.length > 0 && cells.length < 40 && cells.some((c) => c.textContent.trim() === 'C-4999');`,
      'C-4999',
    );
    const firstItemShown = `return [...document.querySelectorAll('.vgrid-row [aria-colindex="1"]')].some((c) => c.textContent.trim() === 'C-1');`;
    const clearSearch = await timeInPage(page, typeSearch, firstItemShown, '');

    await page.getByRole('button', { name: 'Filters', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Filters' });
    await dialog.getByRole('button', { name: '+ Add rule' }).click();
    await dialog.getByLabel('Rule 1 field').selectOption({ label: 'Qty' });
    await dialog.getByLabel('Rule 1 operator').selectOption({ label: '>' });
    await dialog.getByLabel('Rule 1 value').fill('990');
    const ruleFilter = await timeInPage(
      page,
      `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Apply').click()`,
      `return !document.querySelector('[role="dialog"]') && [...document.querySelectorAll('button')].some((b) => b.textContent.includes('Filters: Custom filter'));`,
    );
    const filteredCount = await page.evaluate(() => document.querySelectorAll('.vgrid-row').length);

    await page.getByRole('button', { name: 'Filters: Custom filter' }).click();
    const showAll = await timeInPage(
      page,
      `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Show all').click()`,
      `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Filters');`,
    );

    // Grouped by the code type, then narrowed to one of its values.
    const clickButton = (label) => `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === '${label}').click()`;
    await page.getByRole('button', { name: 'Group & sort' }).click();
    await page.getByRole('dialog', { name: 'Group and sort' }).getByLabel('Group by').selectOption({ label: 'Code: Zone' });
    const groupByCode = await timeInPage(
      page,
      clickButton('Apply'),
      `return !document.querySelector('[role="dialog"]') && [...document.querySelectorAll('.boq-group-1')].some((r) => r.textContent.includes('Z1'));`,
    );
    await page.getByRole('button', { name: 'Filters', exact: true }).click();
    const codeDialog = page.getByRole('dialog', { name: 'Filters' });
    await codeDialog.getByRole('button', { name: '+ Add rule' }).click();
    await codeDialog.getByLabel('Rule 1 field').selectOption({ label: 'Code: Zone' });
    await codeDialog.getByLabel('Rule 1 operator').selectOption({ label: 'equals' });
    await codeDialog.getByLabel('Rule 1 value').selectOption({ label: 'Z3' });
    const codeFilter = await timeInPage(
      page,
      clickButton('Apply'),
      `const groups = [...document.querySelectorAll('.boq-group-1')]; return !document.querySelector('[role="dialog"]') && groups.length === 1 && groups[0].textContent.includes('Z3');`,
    );
    const codeCount = await page.evaluate(() => document.querySelectorAll('.vgrid-row').length);
    await page.getByRole('button', { name: 'Filters: Custom filter' }).click();
    await timeInPage(page, clickButton('Show all'), `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Filters');`);

    const jump = await timeInPage(
      page,
      `const s = document.querySelector('.vgrid-scroll'); s.scrollTop = s.scrollHeight;`,
      `return [...document.querySelectorAll('.vgrid-row [aria-colindex="1"]')].some((c) => c.textContent.trim() === 'C-${ITEMS - 1}');`,
    );

    // A quantity typed into one item: the edit waits 400 ms, then the patch of the whole project comes back and is merged.
    await timeInPage(page, `document.querySelector('.vgrid-scroll').scrollTop = 0;`, firstItemShown);
    await page.locator('.vgrid-row', { hasText: 'walls, item 1' }).first().getByRole('gridcell').nth(3).click();
    const edit = await timeInPage(
      page,
      `for (const type of ['keydown', 'keyup']) document.activeElement.dispatchEvent(new KeyboardEvent(type, { key: '7', bubbles: true }));`,
      `const box = document.querySelector('input.vgrid-editor'); if (box) { box.blur(); } return [...document.querySelectorAll('[aria-label="Save status"]')].some((s) => s.textContent === '✓ Saved');`,
    );

    const ms = (v) => `${v.toFixed(0)} ms`;
    console.log(`BOQ grid, ${seeded.items} items (${(seeded.bytes / 1e6).toFixed(1)} MB of JSON):`);
    const floor = median(loads);
    console.log(`  seeding through append_boq_rows: ${ms(seeded.seeded)}`);
    console.log(
      `  first rows from the click: ${ms(firstRows)} (${firstRuns.map(ms).join(', ')}) beside load_boq to its last byte: ${ms(floor)} (${loads.map(ms).join(', ')}); ` +
        `${(firstRows / floor).toFixed(2)}× (goal ≤ 1.5×)`,
    );
    console.log(`  the whole bill shown (its item count in the status bar): ${ms(median(wholeRuns))} (${wholeRuns.map(ms).join(', ')}); rows in the DOM: ${drawn}`);
    const step = (key) => ms(median(steps.map((t) => t[key])));
    console.log(`  the page's load_boq from the click: sent ${step('sent')}, first byte ${step('firstByte')}, last byte ${step('lastByte')}`);
    console.log(`  search "C-4999" applied: ${ms(search)}; search cleared: ${ms(clearSearch)}`);
    console.log(`  rule filter Qty > 990 applied: ${ms(ruleFilter)} (${filteredCount} rows drawn); "Show all": ${ms(showAll)}`);
    console.log(`  a code value set on every item through edit_boq_cells (10,000 a call): ${ms(seeded.coded)}`);
    console.log(`  grouped by the code type: ${ms(groupByCode)}; rule Code: Zone equals Z3 applied while grouped: ${ms(codeFilter)} (${codeCount} rows drawn)`);
    console.log(`  jump to the last row: ${ms(jump)}`);
    console.log(`  a typed quantity saved and merged (400 ms of it the edit queue's wait): ${ms(edit)}`);
  } finally {
    await page?.context().close();
    await server.stop();
  }
}

await main();
