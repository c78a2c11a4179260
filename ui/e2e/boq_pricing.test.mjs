// The BOQ pricing window against the real core: a rates workbook imported
// through "My rate library", the library searched, two suggested rates
// accepted into the BOQ, the BOQ's rates saved to the library, and the
// accepted rates undone in one step from the BOQ workspace.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const ITEMS = [
  ['1.1', 'Excavation in trenches not exceeding 1.5m deep', 'm3', '100', ''],
  ['1.2', 'Blockwork 200mm thick', 'm2', '40', ''],
  ['1.3', 'Plaster to walls', 'm2', '80', '12'],
].map(([ref, description, unit, qty, rate]) => ({ billNo: null, ref, description, unit, qty, rate, remarks: '', isSubItem: false, isSummary: false }));

async function rates(server, projectId) {
  return (await ok(server, 'load_boq', { projectId })).items.map((i) => [i.ref, i.rate]);
}

test('rates imported into the library, suggested, accepted into the BOQ and undone there', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const bill = (await seedBill(server, project.id)).bills[0];
    await seedRows(server, project.id, bill.id, ITEMS);
    const workbook = join(server.dir, 'rates.xlsx');
    execFileSync('/usr/bin/python3', ['-c', [
      'import openpyxl, sys',
      'wb = openpyxl.Workbook(); ws = wb.active',
      "ws.append(['Our rates 2026'])",
      "ws.append(['Ref', 'Description', 'Unit', 'Rate'])",
      "ws.append(['E-1', 'Trench excavation 1.5m deep', 'Cu.M', 45.5])",
      "ws.append(['B-1', 'Blockwork 200mm thick', 'm2', 60])",
      'wb.save(sys.argv[1])',
    ].join('\n'), workbook]);

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'BOQ pricing & rate AI' }).click();
    const table = page.getByRole('table', { name: 'Rate suggestions' });
    await table.getByRole('row', { name: /Blockwork 200mm thick m2 no match/ }).waitFor();
    assert.equal(await page.getByLabel('Minimum confidence %').inputValue(), '30');

    await page.getByRole('button', { name: 'My rate library…' }).click();
    const library = page.getByRole('dialog', { name: 'My rate library' });
    await library.getByRole('button', { name: 'Import…' }).click();
    const chooser = page.getByRole('dialog', { name: 'Open a file' });
    await chooser.getByLabel('File name').fill(workbook);
    await chooser.getByRole('button', { name: 'Open', exact: true }).click();
    const list = library.getByRole('table', { name: 'Rate library' });
    await list.getByRole('row', { name: /E-1 Trench excavation 1\.5m deep Cu\.M 45\.50 Imported/ }).waitFor();
    await library.getByPlaceholder('Search description, code or tags').fill('block');
    await list.getByRole('row', { name: /Trench excavation/ }).waitFor({ state: 'detached' });
    await list.getByRole('row', { name: /B-1 Blockwork 200mm thick m2 60\.00 Imported/ }).waitFor();
    await screenshot(page, 'pricing-library');
    await library.getByRole('button', { name: 'Close' }).click();

    await page.getByRole('button', { name: 'Find rates' }).click();
    await table.getByRole('radio', { name: /^45\.5 60 % · Rate library · Imported/ }).check();
    await table.getByRole('radio', { name: /^60 100 % · Rate library · Imported/ }).check();
    assert.equal(await table.getByLabel('Rate to accept for 1.1').inputValue(), '45.5');
    await screenshot(page, 'pricing-suggestions');
    await page.getByRole('button', { name: 'Accept 2 rate(s)' }).click();
    await page.getByText('2 rate(s) accepted.').waitFor();
    await page.getByText('Every item is priced. Suggestions are shown for unpriced items.').waitFor();
    assert.deepEqual(await rates(server, project.id), [['1.1', '45.5'], ['1.2', '60'], ['1.3', '12']]);

    await page.getByRole('button', { name: "Save this BOQ's rates to the library" }).click();
    await page.getByText('3 priced item(s) saved to the rate library.').waitFor();
    assert.equal((await ok(server, 'list_rate_library', { query: '' })).length, 5);

    // One undo in the BOQ takes back both accepted rates.
    await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'BOQ workspace' }).click();
    await page.getByRole('grid', { name: 'Bill of quantities' }).waitFor();
    await page.getByRole('button', { name: 'Undo' }).click();
    await until(async () => (await rates(server, project.id))[0][1] === '0', 'the undo of the accepted rates');
    assert.deepEqual(await rates(server, project.id), [['1.1', '0'], ['1.2', '0'], ['1.3', '12']]);
  } catch (error) {
    if (page) await screenshot(page, 'pricing-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
