// The BOQ workbook round trip against the real core: a BOQ is exported to a
// path typed into the path chooser, then imported into a second project
// through the preview dialog, whose rows then stand in that project's grid;
// the editable export comes back through the update import unchanged.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

const row = (ref, description, qty, rate) => ({ billNo: null, ref, description, unit: 'm3', qty, rate, remarks: '', isSubItem: false, isSummary: false });

async function openBoq(page) {
  await page.getByRole('button', { name: 'BOQ workspace' }).click();
  return page.getByRole('grid', { name: 'Bill of quantities' });
}

async function chooseFile(page, path, confirm) {
  const chooser = page.getByRole('dialog', { name: confirm === 'Save' ? 'Save as' : 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: confirm, exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

test('a BOQ exported to a workbook comes back into another project through the preview', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  let other;
  try {
    const first = await seedProject(server);
    const view = await seedBill(server, first.id, { no: '1', name: 'Substructure' });
    await seedRows(server, first.id, view.bills[0].id, [
      row('1.001', 'Excavation to reduced levels', '1250', '12.50'),
      row('1.002', 'Concrete to pile caps', '84.5', '410'),
    ]);
    const tree = await call(server, 'get_eps_tree', {});
    const created = await call(server, 'create_project', {
      input: {
        epsNodeId: tree.body.nodes[0].id, code: 'P-200', name: 'South tower', client: 'Acme Holdings', consultant: '', contractor: '',
        currency: 'AED', status: 'active', contractType: 'remeasured', start: null, completion: null,
      },
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await (await openBoq(page)).getByRole('row', { name: /Concrete to pile caps/ }).waitFor();
    await page.getByRole('toolbar', { name: 'BOQ view' }).getByRole('button', { name: 'Export to Excel' }).click();
    const file = join(server.dir, 'North tower BOQ.xlsx');
    await chooseFile(page, file, 'Save');
    await page.getByRole('status').filter({ hasText: 'Exported to North tower BOQ.xlsx' }).waitFor();

    // The editable export comes back unchanged through the update import: nothing to update.
    const menu = async (label) => {
      await page.getByRole('menuitem', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: label }).click();
    };
    await menu('Export to Excel for editing…');
    const editable = join(server.dir, 'P-100 BOQ (for editing).xlsx');
    await chooseFile(page, editable, 'Save');
    await page.getByRole('status').filter({ hasText: 'Exported to P-100 BOQ (for editing).xlsx' }).waitFor();
    await menu('Import updates from Excel…');
    await chooseFile(page, editable, 'Open');
    await page.getByRole('status').filter({ hasText: '0 cells updated. Undo reverses the whole import.' }).waitFor();

    other = await launchBrowser();
    await other.goto(server.url);
    await openProject(other, 'P-200');
    const grid = await openBoq(other);
    await other.getByRole('menuitem', { name: 'File' }).click();
    await other.getByRole('menuitem', { name: 'Import BOQ (Excel / PDF / paste)…' }).click();
    await chooseFile(other, file, 'Open');
    const preview = other.getByRole('dialog', { name: 'Import BOQ — preview' });
    await preview.getByRole('grid', { name: 'Previewed bills' }).getByRole('row', { name: /Substructure.*2.*new bill/ }).waitFor();
    await screenshot(other, 'boq-import-preview');
    await preview.getByRole('button', { name: 'Import 2 rows' }).click();
    await preview.waitFor({ state: 'detached' });
    await other.getByRole('status').filter({ hasText: '2 rows imported. Undo removes them in one step.' }).waitFor();
    await grid.getByRole('row', { name: /Excavation to reduced levels/ }).waitFor();
    await grid.getByRole('row', { name: /Concrete to pile caps/ }).waitFor();

    const imported = await call(server, 'load_boq', { projectId: created.body.id });
    assert.deepEqual(
      imported.body.items.map((i) => [i.ref, i.description, i.qty, i.rate]),
      [
        ['1.001', 'Excavation to reduced levels', '1250', '12.5'],
        ['1.002', 'Concrete to pile caps', '84.5', '410'],
      ],
    );
    assert.deepEqual(imported.body.bills.map((b) => [b.no, b.name]), [['1', 'Substructure']]);
  } catch (error) {
    if (other) await screenshot(other, 'boq-workbook-failure');
    else if (page) await screenshot(page, 'boq-workbook-failure');
    throw error;
  } finally {
    await other?.context().close();
    await page?.context().close();
    await server.stop();
  }
});
