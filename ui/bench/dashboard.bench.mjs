// The cost dashboard on a busy project: 500 variations, 2,000 risks and 60
// months of earned value are made through the commands, then the page opens
// the dashboard. Timed: from the get_dashboard reply reaching the page to every
// card of the layout drawn, and one layout change (a section hidden) until its
// card is gone; beside them the raw limit of the same reply: parsing its JSON
// and writing its section tables as plain HTML in one go.
//
//   node bench/dashboard.bench.mjs        (KORVATA_BIN; VOS, RISKS, MONTHS to change)
// Run ui/bench/boq_grid.bench.mjs in the same session for the grid's figures beside these.
import { performance } from 'node:perf_hooks';
import { call, launchBrowser, screenshot, startServer } from '../e2e/helpers.mjs';

const VOS = Number(process.env.VOS ?? 500);
const RISKS = Number(process.env.RISKS ?? 2000);
const MONTHS = Number(process.env.MONTHS ?? 60);
const RUNS = 5;

async function ok(server, command, args) {
  const res = await call(server, command, args);
  if (res.status !== 200) throw new Error(`${command}: ${JSON.stringify(res.body)}`);
  return res.body;
}

const version = (server, projectId) => ok(server, 'project_version_of', { projectId });

function month(offset) {
  const y = 2021 + Math.floor(offset / 12);
  return `${y}-${String((offset % 12) + 1).padStart(2, '0')}`;
}

async function seed(server) {
  const status = await ok(server, 'workspace_status', {});
  await ok(server, 'create_workspace', { path: status.defaultPath, name: 'Bench', country: 'SA', currency: 'SAR' });
  await ok(server, 'setup_first_admin', { name: 'Ada Admin', username: 'admin', password: 'correct horse' });
  const tree = await ok(server, 'get_eps_tree', {});
  const project = await ok(server, 'create_project', {
    input: {
      epsNodeId: tree.nodes[0].id, code: 'BUSY', name: 'Busy project', client: '', consultant: '', contractor: '', currency: 'SAR',
      status: 'active', contractType: 'remeasured', start: `${month(0)}-01`, completion: `${month(MONTHS - 1)}-28`,
    },
  });
  const id = project.id;
  const started = performance.now();
  const view = await ok(server, 'create_bill', {
    projectId: id, version: await version(server, id),
    bill: { no: '1', name: 'Works', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '1', separator: '.', digits: 3, start: 1, step: 1 } },
  });
  const billId = view.bills[0].id;
  const rows = Array.from({ length: 200 }, (_, i) => ({
    billNo: null, ref: `1.${String(i + 1).padStart(3, '0')}`, description: `Item ${i}`, unit: 'm3', qty: String(10 + i), rate: `${100 + i}.25`, remarks: '', isSubItem: false, isSummary: false,
  }));
  await ok(server, 'append_boq_rows', { projectId: id, version: await version(server, id), billId, rows });
  await ok(server, 'apply_distribution_shape', {
    projectId: id, version: await version(server, id), target: { billId, itemId: null }, shape: 'linear', from: month(0), to: month(MONTHS - 1),
  });
  for (let i = 0; i < VOS; i++) {
    await ok(server, 'save_variation', {
      projectId: id, version: await version(server, id),
      header: { id: null, ref: `VO-${String(i + 1).padStart(3, '0')}`, title: `Change ${i}`, reason: '', date: `${month(i % MONTHS)}-10`, integration: 'separate', billId: null },
    });
  }
  for (let i = 0; i < RISKS; i++) {
    await ok(server, 'save_register_row', {
      projectId: id, version: await version(server, id), register: 'risk',
      row: { id: null, ref: '', status: i % 7 === 0 ? 'Closed' : 'Open', values: { type: 'Risk', description: `Risk ${i}`, p: String(1 + (i % 5)), i: String(1 + ((i * 3) % 5)), impact: `${1000 + i}.00` } },
    });
  }
  return { id, seeded: performance.now() - started };
}

/** Arms the page: the next get_dashboard reply's arrival is stamped; answers nothing. */
const STAMP_REPLY = `
  const original = window.fetch;
  window.fetch = async (...args) => {
    const response = await original(...args);
    if (String(args[0]).endsWith('/ipc/get_dashboard')) window.__dashReply = performance.now();
    return response;
  };`;

function waitInPage(page, doneSource) {
  return page.evaluate(
    (source) =>
      new Promise((resolve, reject) => {
        const done = new Function(source);
        const limit = performance.now() + 60_000;
        const poll = () => {
          if (done()) resolve(performance.now());
          else if (performance.now() > limit) reject(new Error('timed out'));
          else requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      }),
    doneSource,
  );
}

async function main() {
  const server = await startServer();
  let page;
  try {
    const { id, seeded } = await seed(server);
    const replyStart = performance.now();
    const reply = await call(server, 'get_dashboard', { projectIds: [id], cutoff: null });
    const replyMs = performance.now() - replyStart;
    const view = reply.body;
    const text = JSON.stringify(view);
    const layout = await ok(server, 'get_dashboard_layout', {});
    const expected = view.sections.filter((s) => layout.visible.includes(s.key)).length;

    page = await launchBrowser();
    await page.addInitScript(STAMP_REPLY);
    await page.goto(server.url);
    const cardsDrawn = [];
    for (let run = 0; run < RUNS; run++) {
      if (run > 0) {
        await page.reload();
      }
      await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Cost dashboard', exact: true }).click();
      const end = await waitInPage(page, `return window.__dashReply !== undefined && document.querySelectorAll('.dash-card').length === ${expected};`);
      const start = await page.evaluate(() => window.__dashReply);
      cardsDrawn.push(end - start);
    }
    await screenshot(page, 'dashboard-busy');

    // One layout change: "Hide Key figures" until its card is gone.
    const hide = await page.evaluate(
      (expectedAfter) =>
        new Promise((resolve) => {
          const start = performance.now();
          document.querySelector('button[aria-label="Hide Key figures"]').click();
          const poll = () => {
            if (document.querySelectorAll('.dash-card').length === expectedAfter) resolve(performance.now() - start);
            else requestAnimationFrame(poll);
          };
          requestAnimationFrame(poll);
        }),
      expected - 1,
    );

    // The raw limit: the same reply parsed and its tables written as plain HTML.
    const raw = await page.evaluate((json) => {
      const start = performance.now();
      const v = JSON.parse(json);
      const host = document.createElement('div');
      document.body.appendChild(host);
      const esc = (s) => String(s).replace(/[&<>]/g, (c) => `&#${c.charCodeAt(0)};`);
      host.innerHTML = v.sections
        .map((s) => `<section><h3>${esc(s.title)}</h3>${s.blocks
          .map((b) => (b.type === 'table' ? `<table>${b.rows.map((r) => `<tr>${r.map((c) => `<td>${esc(c)}</td>`).join('')}</tr>`).join('')}</table>` : ''))
          .join('')}</section>`)
        .join('');
      host.getBoundingClientRect();
      return performance.now() - start;
    }, text);

    const rowsIn = view.sections.reduce((n, s) => n + s.blocks.reduce((m, b) => m + (b.rows?.length ?? 0), 0), 0);
    const sorted = [...cardsDrawn].sort((a, b) => a - b);
    console.log(`dashboard bench: ${VOS} variations, ${RISKS} risks, ${MONTHS} months (seeded in ${(seeded / 1000).toFixed(1)} s)`);
    console.log(`  get_dashboard over loopback: ${replyMs.toFixed(0)} ms, reply ${(text.length / 1024).toFixed(0)} KiB, ${view.sections.length} sections, ${rowsIn} table rows`);
    console.log(`  reply to all ${expected} cards drawn: median ${sorted[Math.floor(RUNS / 2)].toFixed(0)} ms (runs ${cardsDrawn.map((t) => t.toFixed(0)).join(', ')})`);
    console.log(`  layout change (hide Key figures) to drawn: ${hide.toFixed(0)} ms`);
    console.log(`  raw limit (parse + plain HTML of every table): ${raw.toFixed(0)} ms`);
  } finally {
    await page?.context().close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
