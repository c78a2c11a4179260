// The project backup from the file menu against the real core: the dialog
// starts the job, follows it to its end and the zip holds the project's
// workbooks under its code with the project file; the zip is then restored
// through "Restore project from backup…", merged and as a new project.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { seedBill, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('a project is backed up to a zip from the file menu', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id);

    page = await launchBrowser();
    await page.goto(server.url);
    await page.getByRole('grid', { name: 'Projects' }).getByRole('row', { name: /P-100/ }).waitFor();
    await page.getByRole('menuitem', { name: 'File' }).click();
    await page.getByRole('menuitem', { name: 'Back up projects (Excel by folder, .zip)…' }).click();

    const dialog = page.getByRole('dialog', { name: 'Back up a project (Excel by folder, .zip)' });
    await dialog.getByText('Excel workbooks in folders 01_Project … 08_Reports, plus the project\'s .kvx file, in one zip.').waitFor();
    const saveAs = dialog.getByRole('button', { name: 'Save as…' });
    assert.equal(await saveAs.isDisabled(), true, 'no project chosen yet');
    await dialog.getByLabel('Project').selectOption({ label: 'P-100 — North tower' });
    await saveAs.click();

    const chooser = page.getByRole('dialog', { name: 'Save as' });
    assert.equal(await chooser.getByLabel('File name').inputValue(), 'P-100 backup.zip');
    const file = join(server.dir, 'North tower backup.zip');
    await chooser.getByLabel('File name').fill(file);
    await chooser.getByRole('button', { name: 'Save', exact: true }).click();
    await chooser.waitFor({ state: 'detached' });

    await dialog.getByRole('status').filter({ hasText: 'The backup was saved.' }).waitFor();
    assert.equal(await saveAs.isDisabled(), false, 'enabled again once the job ended');
    await screenshot(page, 'project-backup');

    // Entry names sit uncompressed in the zip's headers.
    const zip = (await readFile(file)).toString('latin1');
    assert.ok(zip.startsWith('PK'), 'a zip archive');
    for (const entry of ['P-100/01_Project/Project and contract terms.xlsx', 'P-100/02_BOQ/BOQ.xlsx', 'P-100/P-100.kvx']) {
      assert.ok(zip.includes(entry), `the archive holds ${entry}`);
    }

    // A file name that cannot be written gives the job's own error.
    await saveAs.click();
    await chooser.getByLabel('File name').fill(join(server.dir, 'no such folder', 'backup.zip'));
    await chooser.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.getByRole('alert').waitFor();
    assert.equal(await dialog.getByRole('status').count(), 0, 'the earlier success is gone');
  } catch (error) {
    if (page) await screenshot(page, 'project-backup-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('a project backup zip is restored as a new project or merged', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id);

    page = await launchBrowser();
    await page.goto(server.url);
    const grid = page.getByRole('grid', { name: 'Projects' });
    await grid.getByRole('row', { name: /P-100/ }).waitFor();
    const menu = async (label) => {
      await page.getByRole('menuitem', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: label }).click();
    };
    const choose = async (path, confirm) => {
      const chooser = page.getByRole('dialog', { name: confirm === 'Save' ? 'Save as' : 'Open a file' });
      await chooser.getByLabel('File name').fill(path);
      await chooser.getByRole('button', { name: confirm, exact: true }).click();
      await chooser.waitFor({ state: 'detached' });
    };

    await menu('Back up projects (Excel by folder, .zip)…');
    const backup = page.getByRole('dialog', { name: 'Back up a project (Excel by folder, .zip)' });
    await backup.getByLabel('Project').selectOption({ label: 'P-100 — North tower' });
    await backup.getByRole('button', { name: 'Save as…' }).click();
    const file = join(server.dir, 'North tower backup.zip');
    await choose(file, 'Save');
    await backup.getByRole('status').filter({ hasText: 'The backup was saved.' }).waitFor();
    await backup.getByRole('button', { name: 'Close' }).click();

    // A file that is no backup is refused whole, with the reader's text.
    await menu('Restore project from backup…');
    const restoring = page.getByRole('dialog', { name: 'Restore project from backup' });
    await restoring.getByRole('button', { name: 'Choose file…' }).click();
    const junk = join(server.dir, 'not a backup.zip');
    await writeFile(junk, 'not a zip');
    await choose(junk, 'Open');
    await restoring.getByRole('alert').filter({ hasText: 'This is not a Korvata project file (.kvx).' }).waitFor();
    assert.equal(await restoring.getByRole('button', { name: /^(Merge|Open as new project)$/ }).count(), 0, 'nothing offered');

    // The backup: its project file names the project, so the merge comes first.
    await restoring.getByRole('button', { name: 'Choose file…' }).click();
    await choose(file, 'Open');
    await restoring.getByText('P-100 — North tower').waitFor();
    assert.equal(await restoring.getByRole('alert').count(), 0, 'the refusal is gone');
    assert.equal(await restoring.getByLabel('Merge into the same project here').isChecked(), true);
    await screenshot(page, 'project-restore');
    await restoring.getByRole('button', { name: 'Merge', exact: true }).click();
    await restoring.getByRole('status').filter({ hasText: 'Merged.' }).waitFor();

    await restoring.getByLabel('Open as a new project').check();
    assert.equal(await restoring.getByLabel('Code').inputValue(), 'P-100-2');
    const openNew = restoring.getByRole('button', { name: 'Open as new project' });
    await openNew.click();
    await restoring.getByRole('status').filter({ hasText: 'Imported as P-100-2. Open it from Projects (EPS).' }).waitFor();
    assert.equal(await openNew.isDisabled(), true, 'imported once');

    const tree = await call(server, 'get_eps_tree', {});
    const restored = tree.body.projects.find((p) => p.code === 'P-100-2');
    assert.ok(restored, 'the restored project is in the EPS');
    const copied = await call(server, 'load_boq', { projectId: restored.id });
    const source = await call(server, 'load_boq', { projectId: project.id });
    assert.deepEqual(copied.body.totals, source.body.totals);
  } catch (error) {
    if (page) await screenshot(page, 'project-restore-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
