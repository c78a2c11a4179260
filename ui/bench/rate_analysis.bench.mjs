// The rate analysis window on a large bill: a project of 50,000 items (every
// tenth a summary) is made through the commands; the page opens the BOQ
// window first (the reference figure of boq_grid.bench.mjs, in the same run),
// then the rate analysis window, and times its item picker filled from
// load_boq and filtered by typing.
//
//   node bench/rate_analysis.bench.mjs       (KORVATA_BIN, ITEMS to change)
import { performance } from 'node:perf_hooks';
import { largeBillRows, openProject, seedProject, seedRows } from '../e2e/boq_seed.mjs';
import { call, launchBrowser, startServer } from '../e2e/helpers.mjs';

const ITEMS = Number(process.env.ITEMS ?? 50_000);
const BILLS = 5;

async function seed(server) {
  const project = await seedProject(server, { code: 'BIG', name: 'Large bill' });
  await seedRows(server, project.id, null, largeBillRows(ITEMS, BILLS), 10_000);
  return project;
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

const openWindow = (label) => `[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === '${label}').click()`;
const typeInPicker = `
  const box = document.querySelector('.ra-picker input[role="combobox"]');
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  set.call(box, arg);
  box.dispatchEvent(new Event('input', { bubbles: true }));`;
const options = `[...document.querySelectorAll('[role="option"]')]`;

async function main() {
  const server = await startServer();
  let page;
  try {
    const project = await seed(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'BIG');

    const boqFirstRows = await timeInPage(page, openWindow('BOQ workspace'), `return document.querySelectorAll('.vgrid-row').length > 5;`);

    // The window is open once its picker offers items: they come from load_boq.
    const pickerReady = await timeInPage(
      page,
      openWindow('Rate analysis'),
      `const box = document.querySelector('.ra-picker input[role="combobox"]');
       if (box && box.getAttribute('aria-expanded') !== 'true') box.click();
       return ${options}.length > 0;`,
    );
    const one = await timeInPage(page, typeInPicker, `const o = ${options}; return o.length === 1 && o[0].textContent.endsWith('item 49999');`, 'item 49999');
    const many = await timeInPage(page, typeInPicker, `const o = ${options}; return o.length === 100 && o[0].textContent.startsWith('C-1 ');`, 'walls');
    const none = await timeInPage(page, typeInPicker, `return ${options}.length === 0;`, 'no such words');
    const cleared = await timeInPage(page, typeInPicker, `return ${options}.length === 100;`, '');

    const raw = performance.now();
    await call(server, 'load_boq', { projectId: project.id });
    const loadMs = performance.now() - raw;

    const ms = (v) => `${v.toFixed(0)} ms`;
    console.log(`Rate analysis window, ${ITEMS} items:`);
    console.log(`  beside it: BOQ window to first rows: ${ms(boqFirstRows)}; load_boq over the loopback server: ${ms(loadMs)}`);
    console.log(`  open the window → picker offering items: ${ms(pickerReady)}`);
    console.log(`  filter "item 49999" (one match, the last item): ${ms(one)}; "walls" (first 100 of 45,000): ${ms(many)}`);
    console.log(`  filter matching nothing (every item tried): ${ms(none)}; filter cleared: ${ms(cleared)}`);
  } finally {
    await page?.context().close();
    await server.stop();
  }
}

await main();
