// The project backup from the file menu against the real core: the dialog
// starts the job, follows it to its end and the zip holds the project's
// workbooks under its code with the project file.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { seedBill, seedProject } from './boq_seed.mjs';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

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
    assert.equal(await chooser.getByLabel('File name').inputValue(), 'Project backup.zip');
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
