// The schedule import window against the real core: a small XER file imported
// through the path chooser while the progress bar shows, a second version set
// as the baseline, two bills mapped to WBS branches and saved with their
// schedule cost, names from the file shown as text, and a read-only user who
// sees no control that changes anything.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

function xerText() {
  const lines = [
    'ERMHDR\t19.12\t2024-01-01',
    '%T\tPROJECT', '%F\tproj_id\tproj_short_name\tlast_recalc_date', '%R\t1\tTOWER-A\t2024-01-15 00:00',
    '%T\tPROJWBS', '%F\twbs_id\tparent_wbs_id\twbs_short_name\twbs_name\tseq_num',
    '%R\tW0\t\tT\tTower\t1', '%R\tW1\tW0\t1.1\tSubstructure\t2', '%R\tW2\tW0\t1.2\t<b>Frame</b>\t3',
    '%T\tTASK', '%F\ttask_id\twbs_id\ttask_code\ttask_name\ttarget_start_date\ttarget_end_date',
    '%R\tT1\tW1\tA100\tExcavate\t2024-01-20 08:00\t2024-02-10 17:00',
    '%R\tT2\tW2\tA200\tColumns\t2024-02-01\t2024-03-31',
    '%T\tTASKRSRC', '%F\ttask_id\ttarget_cost', '%R\tT1\t1000', '%R\tT2\t300',
  ];
  // An unkept table long enough for the reader to report while it reads.
  lines.push('%T\tRSRCCURVDATA', '%F\tcurv_id\tdata');
  for (let i = 0; i < 60_000; i++) lines.push(`%R\t${i}\t0.1`);
  lines.push('%E');
  return lines.join('\r\n') + '\r\n';
}

async function openFile(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Open', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

test('schedule import: import with progress, baseline, mapping bills to WBS, read-only view', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  let viewer;
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id, { no: '1', name: 'Substructure' });
    await seedBill(server, project.id, { no: '2', name: 'Frame' });
    const file = join(server.dir, 'Tower A.xer');
    writeFileSync(file, xerText());

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: /Schedule import/ }).click();
    await page.getByText('No schedule yet. Import the baseline schedule (XER file); later imports are updates.').waitFor();

    // The progress bar shows while the job runs: the job's last report is held
    // back until the bar has been seen, however fast the job is.
    const schedules = page.getByRole('table', { name: 'Schedules' });
    for (const version of [1, 2]) {
      await page.evaluate(() => {
        window.__korvataTest = { ...window.__korvataTest, holdJobEnds: true };
      });
      await page.getByRole('button', { name: 'Import schedule (XER file)…' }).click();
      await openFile(page, file);
      await page.locator('progress[aria-label="Import progress"]').waitFor();
      await page.waitForFunction(() => typeof window.__korvataTest?.releaseJobEnds === 'function');
      await page.evaluate(() => {
        const hooks = window.__korvataTest;
        hooks.holdJobEnds = false;
        hooks.releaseJobEnds();
        delete hooks.releaseJobEnds;
      });
      await schedules.getByRole('row', { name: new RegExp(`^${version} Tower A.xer TOWER-A`) }).waitFor();
      await page.getByRole('status').filter({ hasText: 'The schedule (XER file) was imported.' }).waitFor();
    }
    const second = schedules.getByRole('row', { name: /^2 Tower A.xer/ });
    assert.equal(await schedules.getByRole('row', { name: /^1 Tower A.xer/ }).getByRole('button', { name: 'Set as baseline' }).count(), 0);
    await second.getByRole('button', { name: 'Set as baseline' }).click();
    await second.getByText('baseline', { exact: true }).waitFor();
    await second.getByRole('cell', { name: '1,300.00' }).waitFor();

    // Map the two bills to WBS branches, save, and see their schedule cost.
    const mapping = page.getByRole('region', { name: 'Mapping to bills' });
    await mapping.getByText('Mapping to bills (from the baseline schedule)').waitFor();
    const bills = page.getByRole('table', { name: 'Bills' });
    for (const [bill, option] of [['1 Substructure', '1.1 Substructure'], ['2 Frame', '1.2 <b>Frame</b>']]) {
      await bills.getByRole('row', { name: new RegExp(`^${bill}`) }).getByRole('button', { name: 'Choose…' }).click();
      const chooser = page.getByRole('dialog', { name: bill });
      await chooser.getByLabel(option).check();
      await chooser.getByRole('button', { name: 'OK' }).click();
      await chooser.waitFor({ state: 'detached' });
    }
    await mapping.getByRole('button', { name: 'Save mapping' }).click();
    await bills.getByRole('row', { name: /^1 Substructure/ }).getByRole('cell', { name: '1,000.00' }).waitFor();
    await bills.getByRole('row', { name: /^2 Frame/ }).getByRole('cell', { name: '300.00' }).waitFor();
    await bills.getByRole('cell', { name: '1.2 <b>Frame</b>' }).waitFor();
    assert.equal(await page.locator('.schedule-import-window b').count(), 0);
    await screenshot(page, 'schedule-import-mapping');

    // Through the commands: the view as saved, and a deleted schedule is gone for good.
    const view = (await call(server, 'get_schedule_mapping', { projectId: project.id })).body;
    assert.deepEqual(view.mappedCost.map(([, cost]) => cost), ['1000.00', '300.00']);
    const first = (await call(server, 'list_schedules', { projectId: project.id })).body.find((s) => s.version === 1);
    const version = (await call(server, 'project_version_of', { projectId: project.id })).body;
    assert.equal((await call(server, 'delete_schedule', { id: first.id, version })).body, null);
    assert.equal((await call(server, 'project_version_of', { projectId: project.id })).body, version + 1);
    const again = await call(server, 'delete_schedule', { id: first.id, version: version + 1 });
    assert.deepEqual([again.status, again.body.message], [422, 'Schedule not found.']);
    await schedules.getByRole('row', { name: /^2 Tower A.xer/ }).waitFor();

    // A read-only member sees the list and the mapping but nothing that changes them.
    const created = await call(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    assert.equal((await call(server, 'set_project_members', { id: project.id, userIds: [created.body] })).status, 200);
    await call(server, 'logout', {});
    assert.equal((await call(server, 'login', { username: 'vera', password: 'temporary pass 1' })).status, 200);
    assert.equal((await call(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' })).status, 200);
    viewer = await launchBrowser();
    await viewer.goto(server.url);
    await openProject(viewer, 'P-100');
    await viewer.getByRole('button', { name: /Schedule import/ }).click();
    await viewer.getByRole('table', { name: 'Bills' }).getByRole('cell', { name: '1,000.00' }).waitFor();
    for (const name of ['Import schedule (XER file)…', 'Set as baseline', 'Delete', 'Choose…', 'Save mapping']) {
      assert.equal(await viewer.getByRole('button', { name }).count(), 0, name);
    }
    assert.equal(await viewer.getByLabel('Map by').isDisabled(), true);
    await screenshot(viewer, 'schedule-import-read-only');
  } catch (error) {
    if (page) await screenshot(page, 'schedule-import-failure');
    throw error;
  } finally {
    await page?.context().close();
    await viewer?.context().close();
    await server.stop();
  }
});
