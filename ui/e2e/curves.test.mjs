// The time-distribution, cash-flow, curves and health-check windows against
// the real core: bill curves from a mapped schedule, a row of typed
// percentages saved with every month, the shape dialog for a bill and for an
// item, the cash-flow table and chart, a month stored in the curves window and
// the health check with its schedule picker.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

const XER = [
  'ERMHDR\t19.12\t2024-01-01',
  '%T\tPROJECT', '%F\tproj_id\tproj_short_name\tlast_recalc_date', '%R\t1\tTOWER-A\t2024-01-15 00:00',
  '%T\tPROJWBS', '%F\twbs_id\tparent_wbs_id\twbs_short_name\twbs_name\tseq_num', '%R\tW1\t\t1\tSubstructure\t1',
  '%T\tTASK', '%F\ttask_id\twbs_id\ttask_code\ttask_name\ttask_type\tstatus_code\ttarget_start_date\ttarget_end_date',
  '%R\tT1\tW1\tA100\tExcavate\tTT_Task\tTK_NotStart\t2024-01-20 08:00\t2024-02-10 17:00',
  '%T\tTASKRSRC', '%F\ttask_id\ttarget_cost', '%R\tT1\t1000',
  '%E',
].join('\n');

const row = (ref, qty) => ({ billNo: null, ref, description: `Item ${ref}`, unit: 'm3', qty, rate: '100', remarks: '', isSubItem: false, isSummary: false });

test('curves windows: from schedule, typed row, shapes, cash flow, stored month, health check', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id, { no: '1', name: 'Substructure' });
    await seedBill(server, project.id, { no: '2', name: 'Frame' });
    const billIds = (await call(server, 'load_boq', { projectId: project.id })).body.bills.map((b) => b.id);
    await seedRows(server, project.id, billIds[0], [row('A1', '10')]);
    await seedRows(server, project.id, billIds[1], [row('B1', '5')]);
    const file = join(server.dir, 'tower.xer');
    writeFileSync(file, XER);
    assert.equal((await call(server, 'start_xer_import', { projectId: project.id, path: file })).status, 200);
    await until(async () => (await call(server, 'list_schedules', { projectId: project.id })).body.length === 1, 'the import');
    const version = (await call(server, 'project_version_of', { projectId: project.id })).body;
    const saved = await call(server, 'save_schedule_mapping', {
      projectId: project.id, version, mapBy: 'wbs', codeType: '', map: [{ billId: billIds[0], keys: ['W1'] }],
    });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));

    page = await launchBrowser();
    const sent = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/ipc/set_distribution')) sent.push(JSON.parse(r.postData()));
    });
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: /Time distribution/ }).click();
    await page.getByText('No curves yet. Create them from the schedule (XER file) or apply a shape to a bill.').waitFor();

    // From schedule: the bill mapped to the WBS gets its curve.
    await page.getByRole('button', { name: 'From schedule' }).click();
    const grid = page.getByRole('table', { name: 'Bill curves' });
    await grid.getByRole('cell', { name: '1 Substructure (schedule)' }).waitFor();
    assert.notEqual(await page.getByLabel('1 Substructure 2024-01').inputValue(), '');

    // A typed row: "Save" sends every month; a total other than 100 is marked.
    const frame = grid.getByRole('row', { name: /^2 Frame/ });
    await page.getByLabel('2 Frame 2024-01').fill('60');
    await frame.getByRole('button', { name: 'Save' }).click();
    await frame.getByRole('cell', { name: '60', exact: true }).and(page.locator('.bad-total')).waitFor();
    await frame.getByRole('button', { name: 'Save' }).waitFor({ state: 'detached' });
    assert.deepEqual(sent.at(-1).pct, [['2024-01', '60'], ['2024-02', '']]);
    await page.getByLabel('2 Frame 2024-02').fill('40');
    await frame.getByRole('button', { name: 'Save' }).click();
    await frame.getByRole('cell', { name: '100', exact: true }).waitFor();
    assert.equal(await frame.locator('.bad-total').count(), 0);
    assert.deepEqual(sent.at(-1).pct, [['2024-01', '60'], ['2024-02', '40']]);

    // The shape dialog for a bill, then for an item (refused until an item is chosen).
    await frame.getByRole('button', { name: 'Shape…' }).click();
    let dialog = page.getByRole('dialog', { name: 'Shape for 2 Frame' });
    await dialog.getByLabel('Shape', { exact: true }).selectOption('linear');
    await dialog.getByLabel('First month').fill('2024-03');
    await dialog.getByLabel('Last month').fill('2024-04');
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.getByLabel('2 Frame 2024-04').inputValue(), '50');
    await page.getByRole('button', { name: 'Item curve…' }).click();
    dialog = page.getByRole('dialog', { name: 'Curve for a BOQ item' });
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await dialog.getByText('Choose a bill or an item.').waitFor();
    await dialog.getByLabel('BOQ item').selectOption({ label: 'A1 — Item A1' });
    await dialog.getByLabel('First month').fill('2024-01');
    await dialog.getByLabel('Last month').fill('2024-01');
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    await grid.getByRole('cell', { name: '↳ A1 Item A1 (shape)' }).waitFor();
    await screenshot(page, 'time-distribution');

    // Cash flow: the table and the chart.
    await page.getByRole('button', { name: /Cash flow/ }).click();
    const flow = page.getByRole('table', { name: 'Cash flow by month' });
    await flow.getByRole('row', { name: /^2024-01 1,000.00/ }).waitFor();
    await page.getByRole('img', { name: 'Cash flow' }).waitFor();
    await page.getByText(/^Contract 1,500.00 · retention [\d.]+ % · advance [\d.]+ % · VAT [\d.]+ % · payment lag \d+ month\(s\)$/).waitFor();
    await screenshot(page, 'cash-flow');

    // Curves: store the reading month; its row then reads "stored".
    await page.getByRole('button', { name: /Curves/ }).click();
    const ev = page.getByRole('table', { name: 'Earned value by month' });
    await ev.getByRole('row', { name: /^2024-01/ }).waitFor();
    await page.getByLabel('Month', { exact: true }).selectOption('2024-02');
    await page.getByRole('button', { name: 'Store period performance' }).click();
    await ev.getByRole('row', { name: /^2024-02/ }).getByRole('cell', { name: 'stored' }).waitFor();
    assert.equal(await ev.getByRole('cell', { name: 'stored' }).count(), 1);
    await screenshot(page, 'curves');

    // Health check: the picker offers the latest and each schedule; pass and fail are coloured.
    await page.getByRole('button', { name: /Health check/ }).click();
    await page.getByText(/^\d+ of 14 checks pass$/).waitFor();
    const picker = page.getByLabel('Schedule', { exact: true });
    assert.deepEqual(await picker.locator('option').allTextContents(), ['Latest schedule', 'v1 — tower.xer (baseline) · data date 2024-01-15']);
    await picker.selectOption({ index: 1 });
    const checks = page.getByRole('table', { name: 'Schedule checks' });
    await checks.getByRole('row', { name: /^Logic/ }).getByRole('cell', { name: 'fail' }).and(page.locator('.bad')).waitFor();
    await checks.getByRole('row', { name: /^Leads/ }).getByRole('cell', { name: 'pass' }).and(page.locator('.good')).waitFor();
    await page.getByText('Bills without curves').waitFor();
    await screenshot(page, 'health-check');
  } catch (error) {
    if (page) await screenshot(page, 'curves-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
