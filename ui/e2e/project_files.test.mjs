// Project files against the real core: a project is exported to a .kvx file,
// the file is opened back (its header names the same project), merged into
// it and imported as "{code}-2"; then the project is copied from the
// projects screen. A row changed here after the export is a conflict of the
// merge: it stays offered until it is ticked, and then the file's side is taken.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });

async function chooseFile(page, path, confirm) {
  const chooser = page.getByRole('dialog', { name: confirm === 'Save' ? 'Save as' : 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: confirm, exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

test('a project goes out to a file, comes back merged and as a new project, and is copied', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const first = await seedProject(server);
    const view = await seedBill(server, first.id, { no: '1', name: 'Substructure' });
    await seedRows(server, first.id, view.bills[0].id, [
      row('1.001', 'Excavation to reduced levels', '1250', '12.50'),
      row('1.002', 'Concrete to pile caps', '84.5', '410'),
    ]);

    page = await launchBrowser();
    await page.goto(server.url);
    const grid = page.getByRole('grid', { name: 'Projects' });
    await grid.getByRole('row', { name: /P-100/ }).waitFor();
    const menu = async (label) => {
      await page.getByRole('menuitem', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: label }).click();
    };

    // Export.
    await menu('Export .kvx');
    const exporting = page.getByRole('dialog', { name: 'Export project file (.kvx)' });
    await exporting.getByLabel('Project').selectOption({ label: 'P-100 — North tower' });
    await exporting.getByRole('button', { name: 'Save as…' }).click();
    const file = join(server.dir, 'North tower.kvx');
    await chooseFile(page, file, 'Save');
    await exporting.getByRole('status').filter({ hasText: 'The project file was saved.' }).waitFor();
    await exporting.getByRole('button', { name: 'Close' }).click();

    // Open it back: the header names the project, so the merge is offered first.
    await menu('Open .kvx file…');
    const opening = page.getByRole('dialog', { name: 'Open project file (.kvx)' });
    await opening.getByRole('button', { name: 'Choose file…' }).click();
    await chooseFile(page, file, 'Open');
    await opening.getByText('P-100 — North tower').waitFor();
    await opening.getByText(/^2 BOQ items, 0 payment applications · exported .* by Ada Admin \(version /).waitFor();
    assert.equal(await opening.getByLabel('Merge into the same project here').isChecked(), true);
    await screenshot(page, 'kvx-open');
    await opening.getByRole('button', { name: 'Merge', exact: true }).click();
    await opening.getByRole('status').filter({ hasText: 'Merged.' }).waitFor();
    // Nothing changed on either side: every row, the bill's numbering rule too, is unchanged.
    await opening.getByText(/^0 added, 0 updated, 4 unchanged\.$/).waitFor();

    // The same file as a new project, under the proposed code.
    await opening.getByLabel('Open as a new project').check();
    assert.equal(await opening.getByLabel('Code').inputValue(), 'P-100-2');
    await opening.getByRole('button', { name: 'Open as new project' }).click();
    await opening.getByRole('status').filter({ hasText: 'Imported as P-100-2. Open it from Projects (EPS).' }).waitFor();
    await opening.getByRole('button', { name: 'Close' }).click();

    // Copy from the projects screen.
    await page.getByRole('toolbar', { name: 'Projects' }).getByRole('button', { name: 'Refresh', exact: false }).click();
    await grid.getByRole('row', { name: /P-100-2/ }).waitFor();
    await grid.getByRole('row').filter({ has: page.getByRole('gridcell', { name: 'P-100', exact: true }) }).click();
    await page.getByRole('toolbar', { name: 'Projects' }).getByRole('button', { name: 'Copy…' }).click();
    const copying = page.getByRole('dialog', { name: 'Copy P-100' });
    assert.equal(await copying.getByLabel('Code for the copy').inputValue(), 'P-100-COPY');
    await copying.getByRole('button', { name: 'Copy project' }).click();
    await copying.waitFor({ state: 'detached' });
    await grid.getByRole('gridcell', { name: 'North tower (copy)', exact: true }).waitFor();

    const tree = await call(server, 'get_eps_tree', {});
    const copy = tree.body.projects.find((p) => p.code === 'P-100-COPY');
    const copied = await call(server, 'load_boq', { projectId: copy.id });
    const source = await call(server, 'load_boq', { projectId: first.id });
    assert.deepEqual(copied.body.totals, source.body.totals);
  } catch (error) {
    if (page) await screenshot(page, 'kvx-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a conflict of a merge stays offered until it is ticked, then the file\'s version is taken', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const first = await seedProject(server);
    const view = await seedBill(server, first.id, { no: '1', name: 'Substructure' });
    const seeded = await seedRows(server, first.id, view.bills[0].id, [row('1.001', 'Excavation to reduced levels', '1250', '12.50')]);
    const file = join(server.dir, 'North tower.kvx');
    assert.equal((await call(server, 'export_kvx', { projectId: first.id, path: file })).status, 200);
    // Changed here after the export: the file's row is the older one.
    const item = seeded.items.find((i) => i.ref === '1.001');
    const edited = await call(server, 'edit_boq_cells', {
      projectId: first.id,
      version: seeded.version,
      edits: [{ itemId: item.id, field: 'description', value: 'Excavation changed here' }],
    });
    assert.equal(edited.status, 200, JSON.stringify(edited.body));
    const description = async () => (await call(server, 'load_boq', { projectId: first.id })).body.items.find((i) => i.ref === '1.001').description;

    page = await launchBrowser();
    await page.goto(server.url);
    await page.getByRole('grid', { name: 'Projects' }).getByRole('row', { name: /P-100/ }).waitFor();
    await page.getByRole('menuitem', { name: 'File' }).click();
    await page.getByRole('menuitem', { name: 'Open .kvx file…' }).click();
    const opening = page.getByRole('dialog', { name: 'Open project file (.kvx)' });
    await opening.getByRole('button', { name: 'Choose file…' }).click();
    await chooseFile(page, file, 'Open');
    await opening.getByText('P-100 — North tower').waitFor();
    const conflict = opening.getByRole('checkbox', { name: /^boq_items: 1\.001 \(here / });
    // Merged, then merged again from the file chosen anew with nothing ticked: the row stays as it is
    // here, offered each time (after a merge the button waits for a new file or a ticked conflict).
    const version = async () => (await call(server, 'project_version_of', { projectId: first.id })).body;
    for (let round = 0; round < 2; round++) {
      if (round > 0) {
        assert.equal(await opening.getByRole('button', { name: 'Merge', exact: true }).isDisabled(), true);
        await opening.getByRole('button', { name: 'Choose file…' }).click();
        await chooseFile(page, file, 'Open');
        await opening.getByText('P-100 — North tower').waitFor();
      }
      const before = await version();
      await opening.getByRole('button', { name: 'Merge', exact: true }).click();
      await until(async () => (await version()) > before, 'the merge');
      await opening.getByRole('status').filter({ hasText: 'Merged.' }).waitFor();
      await conflict.waitFor();
      assert.equal(await conflict.isChecked(), false);
      assert.equal(await description(), 'Excavation changed here');
    }
    // Ticked: the file's version is taken and nothing is offered any more.
    await conflict.check();
    await opening.getByRole('button', { name: 'Take 1 selected from the file' }).click();
    await conflict.waitFor({ state: 'detached' });
    await opening.getByRole('status').filter({ hasText: 'Merged.' }).waitFor();
    await opening.getByText(/^0 added, 1 updated, \d+ unchanged\.$/).waitFor();
    assert.equal(await description(), 'Excavation to reduced levels');
    await opening.getByRole('button', { name: 'Merge', exact: true }).waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'kvx-conflict-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
