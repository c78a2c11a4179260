// The take-over window against the real core: the template is downloaded and
// imported as it is into the open project, then imported again, which takes
// nothing twice.
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject } from './boq_seed.mjs';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function chooseFile(page, path, confirm) {
  const chooser = page.getByRole('dialog', { name: confirm === 'Save' ? 'Save as' : 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: confirm, exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

test('a running project takes its history in from the template', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    await seedBill(server, project.id);

    page = await launchBrowser();
    await page.goto(server.url);
    const takeOver = async () => {
      await page.getByRole('menuitem', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Take over a running project (from Excel)…' }).click();
    };
    await page.getByRole('grid', { name: 'Projects' }).getByRole('row', { name: /P-100/ }).waitFor();
    await takeOver();
    await page.getByText('Create the project, or open it from Projects (EPS), first', { exact: false }).waitFor();

    await page.getByRole('menuitem', { name: 'File' }).click();
    await page.getByRole('menuitem', { name: 'Open project(s)…' }).click();
    await openProject(page, 'P-100');
    await takeOver();
    const toolbar = page.getByRole('toolbar', { name: 'Take-over' });

    await toolbar.getByRole('button', { name: 'Download template…' }).click();
    assert.equal(await page.getByRole('dialog', { name: 'Save as' }).getByLabel('File name').inputValue(), 'Take-over template.xlsx');
    const file = join(server.dir, 'Take-over template.xlsx');
    await chooseFile(page, file, 'Save');
    await page.getByRole('status').filter({ hasText: 'The template was saved.' }).waitFor();
    assert.ok((await stat(file)).size > 0);

    const result = page.getByRole('region', { name: 'Import result' });
    const importFile = async () => {
      await toolbar.getByRole('button', { name: 'Import history from Excel…' }).click();
      await chooseFile(page, file, 'Open');
    };
    await importFile();
    await result.getByText('Imported 1 certificate, 1 payment, 1 variation, 1 cost line and 1 subcontractor.').waitFor();
    await result.getByText('No findings.').waitFor();
    await screenshot(page, 'takeover');

    await importFile();
    await result.getByText('Imported 0 certificates, 0 payments, 0 variations, 0 cost lines and 0 subcontractors.').waitFor();
    await result.getByText('No findings.').waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'takeover-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
