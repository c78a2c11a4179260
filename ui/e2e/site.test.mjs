// The site windows against the real core: an IR and a measurement sheet whose
// quantity the core computes, an IR log uploaded twice, attendance typed and
// filled for a month, and expenses with their actual cost, struck-through
// rejected rows and a change made elsewhere meeting the next save.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { crc32 } from 'node:zlib';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

const NEWER_COPY = 'Someone saved a newer copy. The latest data is shown — please apply your change again.';

/** A workbook of one sheet of inline-string cells, in a zip of stored entries. */
function writeWorkbook(path, rows) {
  const esc = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const col = (i) => String.fromCharCode(65 + i);
  const sheet = rows
    .map((r, y) => `<row r="${y + 1}">${r.map((v, x) => `<c r="${col(x)}${y + 1}" t="inlineStr"><is><t>${esc(v)}</t></is></c>`).join('')}</row>`)
    .join('');
  const ns = 'http://schemas.openxmlformats.org';
  const parts = {
    '[Content_Types].xml': `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="${ns}/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`,
    '_rels/.rels': `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${ns}/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    'xl/workbook.xml': `<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="${ns}/spreadsheetml/2006/main" xmlns:r="${ns}/officeDocument/2006/relationships"><sheets><sheet name="IR log" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    'xl/_rels/workbook.xml.rels': `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${ns}/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
    'xl/worksheets/sheet1.xml': `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="${ns}/spreadsheetml/2006/main"><sheetData>${sheet}</sheetData></worksheet>`,
  };
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of Object.entries(parts)) {
    const data = Buffer.from(text, 'utf8');
    const file = Buffer.from(name, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(file.length, 26);
    locals.push(local, file, data);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt32LE(crc, 16);
    entry.writeUInt32LE(data.length, 20);
    entry.writeUInt32LE(data.length, 24);
    entry.writeUInt16LE(file.length, 28);
    entry.writeUInt32LE(offset, 42);
    central.push(entry, file);
    offset += local.length + file.length + data.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(parts).length, 8);
  end.writeUInt16LE(Object.keys(parts).length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  writeFileSync(path, Buffer.concat([...locals, directory, end]));
}

async function chooseFile(page, title, path) {
  const chooser = page.getByRole('dialog', { name: title });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Open', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

const row = (ref, description) => ({ billNo: null, ref, description, unit: 'm3', qty: '10', rate: '5', remarks: '', isSubItem: false, isSummary: false });

test('site windows: IRs, sheets, the IR log, attendance, expenses', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const bill = await seedBill(server, project.id);
    await seedRows(server, project.id, bill.bills[0].id, [row('1.001', 'Concrete'), row('1.002', 'Blockwork')]);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    const dialog = page.getByRole('dialog');

    // An IR and a sheet whose quantity the core computes: 1 × 2 × 3 − 1 × 1 = 5.
    await page.getByRole('button', { name: /Measurement sheets & IRs/ }).click();
    await page.getByRole('button', { name: 'New IR' }).click();
    assert.equal(await dialog.getByLabel('IR no.').inputValue(), 'IR-001');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('grid', { name: 'Inspection requests' }).getByRole('row', { name: /IR-001/ }).waitFor();
    await page.getByRole('button', { name: 'New sheet' }).click();
    await page.getByRole('dialog', { name: 'New measurement sheet' }).waitFor();
    await dialog.getByLabel('Length 1').fill('2');
    await dialog.getByLabel('Width 1').fill('3');
    await dialog.getByRole('button', { name: '+ Line' }).click();
    await dialog.getByLabel('No. 2').fill('-1');
    await dialog.getByLabel('Length 2').fill('1');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('grid', { name: 'Measurement sheets' }).getByRole('row', { name: /MS-001/ }).getByRole('gridcell', { name: '5', exact: true }).waitFor();

    // The IR log, twice: added, then updated.
    const log = join(server.dir, 'IR log.xlsx');
    writeWorkbook(log, [
      ['IR no', 'BOQ ID', 'Location', 'Qty', 'Status', 'Date'],
      ['IR-101', '1.001', 'Level 1', '12.5', 'Approved', '2024-02-01'],
      ['IR-102', '1.002', 'Level 2', '3', 'Submitted', '2024-02-02'],
    ]);
    for (const counts of ['2 added, 0 updated', '0 added, 2 updated']) {
      await page.getByRole('button', { name: 'Upload IR log…' }).click();
      await chooseFile(page, 'Upload IR log', log);
      await page.getByRole('status').filter({ hasText: `IR log imported: ${counts}.` }).waitFor();
    }
    await page.getByRole('grid', { name: 'Inspection requests' }).getByRole('row', { name: /IR-102/ }).waitFor();
    await screenshot(page, 'site-measurement');

    // Attendance: 3 units at 250.5 a day, then the working days of February 2024 filled.
    await page.getByRole('button', { name: /Manpower attendance/ }).click();
    await page.getByText('No positions yet.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'New position' }).click();
    await dialog.getByLabel('Title').fill('Mason');
    await dialog.getByLabel('Rate').fill('250.5');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'New staff member' }).click();
    await dialog.getByLabel('Name').fill('Omar');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByLabel('Month').fill('2024-02');
    const grid = page.getByRole('grid', { name: 'Attendance' });
    const headers = await grid.getByRole('columnheader').allTextContents();
    const member = grid.getByRole('row', { name: /Omar/ });
    const cell = (day) => member.getByRole('gridcell').nth(headers.findIndex((h) => h.startsWith(`${day} `)));
    const type = async (day, text) => {
      await cell(day).click();
      await page.keyboard.type(text);
      await page.keyboard.press('Enter');
    };
    await type(2, '3');
    const mason = grid.getByRole('row', { name: /Mason/ });
    await mason.getByText('751.50').waitFor();
    await type(1, '0');
    await member.getByRole('gridcell', { name: '0', exact: true }).waitFor();
    const before = (await call(server, 'project_version_of', { projectId: project.id })).body;
    await page.getByRole('button', { name: 'Fill working days' }).click();
    await mason.getByText('5,761.50').waitFor();
    // At 1280×800 every day heading is whole and the position's value is in view.
    const clipped = await grid.evaluate((g) =>
      [...g.querySelectorAll('.vgrid-th-label')].filter((l) => l.scrollWidth > l.clientWidth).map((l) => l.textContent),
    );
    assert.deepEqual(clipped, []);
    const value = await mason.getByText('5,761.50').boundingBox();
    assert.ok(value && value.x + value.width <= 1280, `the value ends at ${value && value.x + value.width}`);
    assert.equal((await call(server, 'project_version_of', { projectId: project.id })).body, before + 1);
    const month = (await call(server, 'attendance_month', { projectId: project.id, month: '2024-02' })).body;
    assert.equal(Object.values(Object.values(month.units)[0]).filter((u) => u === '1').length, 20);

    // Expenses: the rejected one is struck through and left out of the actual cost.
    await page.getByRole('button', { name: /Expenses \(actual cost\)/ }).click();
    await page.getByText('No expenses yet.').waitFor();
    for (const [description, actual, status] of [
      ['Cement', '100', 'approved'],
      ['Sand', '40', 'rejected'],
    ]) {
      await page.getByRole('button', { name: 'New expense' }).click();
      await page.getByRole('dialog', { name: 'New expense' }).waitFor();
      await dialog.getByLabel('Description').fill(description);
      await dialog.getByLabel('Actual').fill(actual);
      await dialog.getByLabel('Status').selectOption(status);
      await dialog.getByRole('button', { name: 'Save' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    const expenses = page.getByRole('grid', { name: 'Expenses' });
    await expenses.getByRole('row', { name: /Sand/ }).waitFor();
    await page.getByText('Actual cost: 100.00').waitFor();
    const sand = expenses.getByRole('row', { name: /Sand/ }).getByRole('gridcell', { name: 'Sand' });
    assert.match(await sand.evaluate((td) => getComputedStyle(td).textDecorationLine), /line-through/);

    // A change made elsewhere: this window's next save shows the newer copy and its rows.
    const version = (await call(server, 'project_version_of', { projectId: project.id })).body;
    const elsewhere = await call(server, 'save_expense', {
      projectId: project.id,
      version,
      expense: { id: null, itemId: null, costCategory: 'plant', description: 'Crane hire', vendor: '', docRef: '', date: '2024-02-03', budget: null, actual: '7', remaining: null, status: 'approved' },
    });
    assert.equal(elsewhere.status, 200, JSON.stringify(elsewhere.body));
    await page.getByRole('button', { name: 'New expense' }).click();
    await dialog.getByLabel('Description').fill('Gravel');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText(NEWER_COPY).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expenses.getByRole('row', { name: /Crane hire/ }).waitFor();
    await page.getByText('Actual cost: 107.00').waitFor();
    await screenshot(page, 'site-expenses');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
