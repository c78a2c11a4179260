// The cost-control windows against the real core: the CVR at two cut-offs,
// the cost report by bill and by category, a threshold saved, "Check now"
// raising the overdue payment and the issue assigned from its editor.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const version = (server, projectId) => ok(server, 'project_version_of', { projectId });

async function seedValuation(server, projectId) {
  const view = await seedBill(server, projectId, { no: '1', name: 'Works' });
  const rows = await seedRows(server, projectId, view.bills[0].id, [
    { billNo: null, ref: '1.001', description: 'Concrete', unit: 'm3', qty: '100', rate: '50', remarks: '', isSubItem: false, isSummary: false },
  ]);
  const itemId = rows.items[0].id;
  const period = await ok(server, 'start_next_period', { projectId, version: await version(server, projectId), cutoff: '2025-01-31' });
  const at = async (args) => ok(server, args.cmd, { periodId: period, version: await version(server, projectId), ...args.with });
  await at({ cmd: 'set_period_quantities', with: { edits: [{ itemId, which: 'sub', qty: '20' }] } });
  await at({ cmd: 'transition_period', with: { action: 'submit', on: '2025-02-01' } });
  await at({ cmd: 'set_period_quantities', with: { edits: [{ itemId, which: 'appr', qty: '20' }] } });
  await at({ cmd: 'transition_period', with: { action: 'certify', on: '2025-02-10' } });
  await ok(server, 'save_expense', {
    projectId,
    version: await version(server, projectId),
    expense: { id: null, itemId, costCategory: 'labour', description: 'Gang', vendor: '', docRef: '', date: '2025-03-01', budget: null, actual: '800', remaining: null, status: 'approved' },
  });
}

test('the CVR, the cost report, thresholds and issues', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedValuation(server, project.id);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');

    await page.getByRole('button', { name: 'CVR – cost & value', exact: true }).click();
    const cutoff = page.getByRole('toolbar', { name: 'CVR' }).getByLabel('Cut-off');
    await cutoff.fill('2025-03-31');
    await page.getByText('Value from IPC 1, cut-off 2025-01-31').waitFor();
    const cvr = page.getByRole('table', { name: 'Cost value reconciliation' });
    await cvr.getByRole('row', { name: /^1 Works 1,000\.00 1,000\.00 800\.00 200\.00 20 — 5,000\.00 3,200\.00/ }).waitFor();
    await cutoff.fill('2025-01-30');
    await page.getByText('Value from no certified IPC yet').waitFor();
    await screenshot(page, 'control-cvr');

    await page.getByRole('button', { name: 'Cost report & CVR', exact: true }).click();
    const toolbar = page.getByRole('toolbar', { name: 'Cost report' });
    await toolbar.getByLabel('Cut-off').fill('2025-03-31');
    const report = page.getByRole('table', { name: 'Cost report' });
    await report.getByRole('row', { name: '1 Works 0.00 0.00 800.00 800.00 -800.00 0' }).waitFor();
    await toolbar.getByLabel('Template').selectOption('category');
    await report.getByRole('columnheader', { name: 'Category' }).waitFor();
    await report.getByRole('row', { name: 'Labour — 0.00 800.00 800.00 — —' }).waitFor();

    await page.getByRole('button', { name: 'Thresholds & issues', exact: true }).click();
    const cpi = page.getByLabel('CPI below');
    assert.equal(await cpi.inputValue(), '0.95');
    await cpi.fill('1');
    await page.getByRole('button', { name: 'Save thresholds' }).click();
    await page.getByRole('button', { name: 'Save thresholds' }).waitFor({ state: 'detached' });
    assert.equal((await ok(server, 'get_thresholds', { projectId: project.id })).cpi, '1');

    await page.getByRole('button', { name: 'Check now' }).click();
    await page.getByRole('status').getByText('1 new issue(s).').waitFor();
    const issues = page.getByRole('table', { name: 'Issues' });
    const row = issues.getByRole('row', { name: /Payment of IPC 1 is overdue/ });
    await row.dblclick();
    const editor = page.getByRole('dialog', { name: 'Payment of IPC 1 is overdue' });
    await editor.getByLabel('Assignee').selectOption({ label: 'Ada Admin' });
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    await issues.getByRole('row', { name: /Payment of IPC 1 is overdue.*Assigned Ada Admin/ }).waitFor();
    await page.getByRole('button', { name: 'Check now' }).click();
    await page.getByRole('status').getByText('No new issues.').waitFor();
    await screenshot(page, 'control-issues');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
