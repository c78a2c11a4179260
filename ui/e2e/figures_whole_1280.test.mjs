// At 1280×800 a figure is shown whole or not at all: on every window of a
// project filled with real-size figures (contract sums in the hundreds of
// millions, long names and descriptions), each figure the window shows is
// uncut by its cell, reachable inside its table's frame (a table wider than
// its frame shows a scrollbar within the window) and covered by nothing once
// scrolled to — not by a pinned column, a sticky header or a row's button.
// The windows come from the navigator itself, so a window no one listed is
// checked too; some are first put in the state a figure was seen cut in.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

/** A figure as the screens write one: grouped digits, a fraction, a sign, a percent. */
const FIGURE_SOURCE = String.raw`^[-−(]?\d{1,3}(,\d{3})*(\.\d+)?\)?( ?%)?$`;

/**
 * Every figure `root` shows that is not whole: its text cut by a box around
 * it, off the side of a frame whose scrollbar is out of view, or covered by
 * another element at its ends or centre once scrolled to. Runs in the page.
 */
async function cutFigures(root, source) {
  const figure = new RegExp(source);
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const clips = (el) => getComputedStyle(el).overflowX !== 'visible' || getComputedStyle(el).overflowY !== 'visible';
  // A box that cuts what overflows it rather than scrolling to it (an input cuts its value).
  const cuts = (el) => el.tagName === 'INPUT' || ['hidden', 'clip'].includes(getComputedStyle(el).overflowX);
  /** The part of the viewport that `el`'s clipping ancestors leave visible. */
  const visible = (el) => {
    let r = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    for (let a = el.parentElement; a; a = a.parentElement) {
      if (!clips(a)) continue;
      const b = a.getBoundingClientRect();
      r = { left: Math.max(r.left, b.left), top: Math.max(r.top, b.top), right: Math.min(r.right, b.right), bottom: Math.min(r.bottom, b.bottom) };
    }
    return r;
  };
  const inside = (box, area) => box.left >= area.left - 1 && box.right <= area.right + 1 && box.top >= area.top - 1 && box.bottom <= area.bottom + 1;
  const sideScroller = (el) => {
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (['auto', 'scroll'].includes(s.overflowX) && a.scrollWidth > a.clientWidth) return a;
    }
    return null;
  };
  const name = (el) => {
    const cell = el.closest('td, th, [role="gridcell"], [role="columnheader"]');
    const table = el.closest('table, [role="grid"], [aria-label]');
    const column = cell?.closest('table') && cell.cellIndex >= 0 ? cell.closest('table').querySelector('thead tr')?.children[cell.cellIndex]?.textContent?.trim() : null;
    return `${table?.getAttribute('aria-label') ?? table?.tagName ?? '?'}${column ? ` / ${column}` : ''}`;
  };

  // The figures, in the order they stand: the innermost elements whose whole
  // text is a figure, and the inputs holding one.
  const found = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (seen.has(el) || el.children.length || !el.getClientRects().length) continue;
    seen.add(el);
    const text = el.textContent.trim();
    if (figure.test(text)) found.push({ el, text });
  }
  for (const input of root.querySelectorAll('input')) {
    if (input.type !== 'hidden' && figure.test(input.value.trim()) && input.getClientRects().length) found.push({ el: input, text: input.value.trim() });
  }
  found.sort((a, b) => (a.el.compareDocumentPosition(b.el) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));

  const out = [];
  for (const { el, text } of found) {
    if (!el.isConnected) continue;
    const what = `"${text}" in ${name(el)}`;
    // Where the text is drawn, whole: an element's may reach past its box.
    const box = () => {
      if (el.tagName === 'INPUT') return el.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(el);
      return range.getBoundingClientRect();
    };
    // Off the side of its frame: the frame's own scrollbar must be in view to reach it.
    const scroller = sideScroller(el);
    if (scroller) {
      const b = box();
      const frameBox = scroller.getBoundingClientRect();
      const off = b.left < frameBox.left - 1 || b.right > frameBox.right + 1;
      const around = visible(scroller);
      if (off && (frameBox.bottom > around.bottom + 1 || frameBox.right > around.right + 1)) {
        out.push(`${what}: off the side of its frame, whose scrollbar is out of view`);
        continue;
      }
    }
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    await frame();
    if (!el.isConnected) continue;
    // Cut by its own box or one around it (an ellipsis included).
    for (let a = el; a && a !== root.parentElement; a = a.parentElement) {
      if (a.scrollWidth > a.clientWidth + 1 && cuts(a) && getComputedStyle(a).display !== 'inline') {
        out.push(`${what}: cut by its ${a.tagName.toLowerCase()}.${a.className} (${a.scrollWidth} > ${a.clientWidth})`);
        break;
      }
      if (a.matches('td, th, [role="gridcell"]')) break;
    }
    const b = box();
    const area = visible(el);
    if (!inside(b, area)) {
      out.push(`${what}: not within the visible area (${Math.round(b.left)}–${Math.round(b.right)} of ${Math.round(area.left)}–${Math.round(area.right)})`);
      continue;
    }
    // Covered: what is drawn at its start, centre and end must be the figure's own element.
    const y = (b.top + b.bottom) / 2;
    for (const x of [b.left + 1, (b.left + b.right) / 2, b.right - 1]) {
      const top = document.elementFromPoint(x, y);
      if (top && !el.contains(top) && !top.contains(el)) {
        out.push(`${what}: covered at x=${Math.round(x)} by ${top.tagName.toLowerCase()}.${top.className} "${top.textContent.trim().slice(0, 30)}"`);
        break;
      }
    }
  }
  return [...new Set(out)];
}

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const CONTRACT_RATE = '280892629.45';
const LONG = 'Design, supply, installation, testing and commissioning of the complete mechanical, electrical and plumbing services of the tower';

/** The demo projects, and in the first one a bill whose single item carries a contract sum in the hundreds of millions. */
async function seedLarge(server) {
  await seedProject(server);
  const [projectId] = await ok(server, 'add_demo_projects', {});
  const version = () => ok(server, 'project_version_of', { projectId });
  const boq = await ok(server, 'load_boq', { projectId });
  const view = await ok(server, 'create_bill', {
    projectId,
    version: boq.version,
    bill: { no: '9', name: 'Mechanical, electrical and plumbing services', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '9', separator: '.', digits: 3, start: 1, step: 1 } },
  });
  const bill = view.bills.find((b) => b.no === '9');
  await ok(server, 'append_boq_rows', {
    projectId,
    version: view.version,
    billId: bill.id,
    rows: [{ billNo: null, ref: '9.001', description: LONG, unit: 'item', qty: '1', rate: CONTRACT_RATE, remarks: '', isSubItem: false, isSummary: false }],
  });
  const items = (await ok(server, 'load_boq', { projectId })).items;
  const item = items.find((i) => i.ref === '9.001');
  await ok(server, 'save_expense', {
    projectId,
    version: await version(),
    expense: { id: null, itemId: item.id, costCategory: 'material', description: LONG, vendor: 'Consolidated Gulf Electromechanical Contracting LLC', docRef: 'INV-2026-000417', date: '2026-02-14', budget: CONTRACT_RATE, actual: '187261752.97', remaining: '93630876.48', status: 'approved' },
  });
  const [pack] = await ok(server, 'list_quote_packages', { projectId });
  for (const name of ['Consolidated Gulf Reinforcement Trading LLC', 'Emirates Structural Steel Fabrication Co.', 'Al Noor Building Materials and Contracting', 'Northern Ready-Mix Concrete Industries']) {
    await ok(server, 'save_quote_supplier', { packageId: pack.id, version: await version(), supplier: { name, discountPct: '2.5', notes: '' } });
  }
  const quotes = await ok(server, 'get_quote_package', { id: pack.id });
  const edits = quotes.lines.flatMap((line, i) => quotes.suppliers.map((s, j) => ({ lineId: line.id, supplierId: s.input.id, rate: `${1_250_000 + 7_919 * (i + 1) * (j + 1)}.75` })));
  await ok(server, 'set_quote_prices', { packageId: pack.id, version: await version(), edits });
  return { pack };
}

/**
 * The windows put first in a state of their own before they are checked, by
 * title; every other window of the navigator is checked as it opens.
 */
const PREPARED = {
  'Payment applications': [
    async (page) => {
      const panel = page.getByRole('button', { name: 'Certificate panel' });
      if ((await panel.getAttribute('aria-pressed')) !== 'true') await panel.click();
      await page.getByRole('table', { name: 'Certificate lines' }).waitFor();
      await page.getByRole('grid', { name: 'Item valuation' }).getByRole('gridcell').first().waitFor();
    },
    async (page) => {
      await page.getByLabel('Filter items').fill('9.001');
      await page.getByRole('grid', { name: 'Item valuation' }).getByRole('row', { name: /9\.001/ }).waitFor();
    },
  ],
  'Tender estimate & adjudication': [
    async (page) => {
      const grid = page.getByRole('grid', { name: 'Tender' });
      await grid.getByLabel(/^Profit % of 9 /).fill('12.5');
      await grid.getByRole('button', { name: /^Save 9 / }).waitFor();
    },
  ],
  'Quotation comparison': [
    async (page, { pack }) => {
      await page.getByRole('table', { name: 'Packages' }).getByRole('button', { name: pack.name }).click();
      await page.getByRole('table', { name: 'Price grid' }).waitFor();
    },
  ],
  'BOQ workspace': [
    async (page) => {
      await page.getByLabel('Find in BOQ').fill('9.001');
      await page.getByRole('grid', { name: 'Bill of quantities' }).getByRole('row', { name: /9\.001/ }).waitFor();
    },
  ],
  'Bills / CBS': [(page) => page.getByRole('grid', { name: 'Bills' }).getByRole('row', { name: /Mechanical, electrical/ }).waitFor()],
  'Expenses (actual cost)': [(page) => page.getByRole('grid', { name: 'Expenses' }).getByRole('row', { name: /INV-2026-000417/ }).waitFor()],
};

/** Resolves once the window's tables lay out alike in two frames running. */
async function settled(root) {
  const shape = () => [...root.querySelectorAll('table, [role="grid"], col, [role="columnheader"]')].map((t) => `${t.getBoundingClientRect().width}/${t.scrollWidth}`).join('|');
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  let before = shape();
  for (;;) {
    await frame();
    const now = shape();
    if (now === before) return;
    before = now;
  }
}

test('every window at 1280×800 shows each of its figures whole or not at all', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  const failures = [];
  try {
    const seeded = await seedLarge(server);
    page = await launchBrowser();
    // The calls under way: a window is checked once the page has its answers.
    const pending = new Set();
    const isCall = (request) => new URL(request.url()).pathname.startsWith('/ipc/');
    page.on('request', (request) => isCall(request) && pending.add(request));
    page.on('requestfailed', (request) => pending.delete(request));
    page.on('requestfinished', (request) => pending.delete(request));
    await page.goto(server.url);
    await openProject(page, 'DEMO-ST');
    const navigator = page.getByRole('navigation', { name: 'Modules' });
    const titles = (await navigator.locator('.nav-module:not(.is-later) .nav-module-title').allTextContents()).map((t) => t.trim());
    for (const name of Object.keys(PREPARED)) assert.ok(titles.includes(name), `${name} in the navigator`);
    for (const title of titles) {
      await navigator.getByRole('button', { name: title, exact: true }).click();
      await page.getByRole('heading', { name: title, level: 1 }).waitFor();
      const window = page.locator('section.window');
      await until(() => pending.size === 0, `${title} loaded`);
      for (const [step, prepare] of [async () => {}, ...(PREPARED[title] ?? [])].entries()) {
        await prepare(page, seeded);
        await until(() => pending.size === 0, `${title} prepared`);
        await window.evaluate(settled);
        const cut = await window.evaluate(cutFigures, FIGURE_SOURCE);
        if (cut.length) {
          const more = cut.length > 5 ? `; and ${cut.length - 5} more` : '';
          failures.push(`${title}${step ? ` (step ${step})` : ''}: ${cut.slice(0, 5).join('; ')}${more}`);
          await screenshot(page, `figures-whole-${title.replace(/\W+/g, '-')}-${step}`);
        }
      }
    }
    assert.deepEqual(failures, []);
  } catch (error) {
    if (page) await screenshot(page, 'figures-whole-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
