// The reports window against the real core: the catalogue grouped, a BOQ
// report previewed, the page setup saved and shown, PDF and Excel exports with
// their status (cleared by the next export and by another report), and the
// Arabic certificate laid out right to left.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

async function chooseFile(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Save as' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Save', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

test('reports: list, preview, page setup, PDF and Excel exports, Arabic certificate', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    let view = await ok(server, 'load_boq', { projectId: project.id });
    view = await ok(server, 'create_bill', {
      projectId: project.id,
      version: view.version,
      bill: { no: '1', name: 'Substructure', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '1', separator: '.', digits: 3, start: 1, step: 1 } },
    });
    const row = { billNo: null, ref: '1.001', description: 'Excavation', unit: 'm3', qty: '100', rate: '12.50', remarks: '', isSubItem: false, isSummary: false };
    view = await seedRows(server, project.id, view.bills[0].id, [row]);
    await ok(server, 'start_next_period', { projectId: project.id, version: view.version, cutoff: '2025-01-31' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: 'Reports', exact: true }).click();
    const list = page.getByRole('navigation', { name: 'Reports' });
    await list.getByRole('heading', { name: 'Pre-contract' }).waitFor();
    assert.deepEqual((await list.getByRole('heading').allTextContents()).slice(0, 3), ['BOQ', 'Payment', 'Change']);

    // The BOQ previewed with its grouped amounts and total.
    await list.getByRole('button', { name: 'Bill of quantities' }).click();
    const preview = page.getByRole('article', { name: 'Report preview' });
    await preview.getByRole('heading', { name: 'Bill 1 — Substructure' }).waitFor();
    await preview.getByRole('row', { name: /1\.001/ }).getByRole('cell', { name: '1,250.00' }).waitFor();
    await preview.getByRole('row', { name: /Total/ }).getByRole('cell', { name: '1,250.00' }).waitFor();

    // The page setup: saved, shown above the preview, kept by the core.
    await page.getByRole('button', { name: 'Page setup…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Page setup' });
    await dialog.getByLabel('Company name (header)').fill('Acme Contracting');
    await dialog.getByLabel('Footer text').fill('Confidential');
    await dialog.getByLabel('Paper').selectOption({ label: 'A3' });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await preview.getByText('Acme Contracting').waitFor();
    await preview.getByText('Confidential').waitFor();
    const setup = await ok(server, 'get_page_setup', {});
    assert.equal(setup.paper, 'a3');
    assert.equal(setup.company, 'Acme Contracting');
    await screenshot(page, 'reports-boq');

    // Exports: the proposed names, the job's status, the files.
    await page.getByRole('button', { name: 'PDF…' }).click();
    assert.equal(await page.getByRole('dialog', { name: 'Save as' }).getByLabel('File name').inputValue(), 'P-100 Bill of quantities.pdf');
    const pdf = join(server.dir, 'boq.pdf');
    await chooseFile(page, pdf);
    await page.getByRole('status').getByText('Saved.').waitFor();
    assert.equal(readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');
    // Starting the next export clears the status of the last one.
    const saved = page.getByRole('status').getByText('Saved.');
    await page.getByRole('button', { name: 'Excel…' }).click();
    assert.equal(await saved.count(), 0);
    const xlsx = join(server.dir, 'boq.xlsx');
    await chooseFile(page, xlsx);
    await until(() => existsSync(xlsx), `the report workbook at ${xlsx}`);
    assert.ok(existsSync(xlsx));
    await saved.waitFor();

    // The certificate in Arabic: right to left, its figures left to right.
    // Choosing another report clears the status of the export made before.
    await list.getByRole('button', { name: 'Interim payment certificate' }).click();
    assert.equal(await saved.count(), 0);
    await preview.getByText('No. 1').waitFor();
    await page.getByLabel('Language').selectOption({ label: 'Arabic' });
    await preview.getByRole('heading', { name: 'شهادة الدفع المرحلية' }).waitFor();
    assert.equal(await preview.getAttribute('dir'), 'rtl');
    const due = preview.getByRole('row', { name: /J\s+المبلغ المستحق/ });
    await due.waitFor();
    assert.equal(await due.getByRole('cell').nth(1).getAttribute('dir'), 'ltr');
    await screenshot(page, 'reports-ipc-arabic');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
