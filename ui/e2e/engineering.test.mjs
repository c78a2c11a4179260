// The engineering services bill against the real core: the fee, the standard
// stages and a deliverable, the BOQ bill created from them; a fee schedule
// imported through the path chooser; a conflict; and a read-only user.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { crc32 } from 'node:zlib';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

/** A zip of stored entries: enough for a small workbook. */
function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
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
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(file.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, file, data);
    centrals.push(central, file);
    offset += local.length + file.length + data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

/** An xlsx file of one sheet whose cells are inline texts. */
function writeSchedule(path, rows) {
  const cols = 'ABCDEFGH';
  const sheetRows = rows
    .map((row, r) => `<row r="${r + 1}">${row.map((v, c) => `<c r="${cols[c]}${r + 1}" t="inlineStr"><is><t>${v}</t></is></c>`).join('')}</row>`)
    .join('');
  writeFileSync(
    path,
    zip([
      ['[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>'],
      ['_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'],
      ['xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Fees" sheetId="1" r:id="rId1"/></sheets></workbook>'],
      ['xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'],
      ['xl/worksheets/sheet1.xml', `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${sheetRows}</sheetData></worksheet>`],
    ]),
  );
}

async function openEngineering(page) {
  await page.getByRole('button', { name: /Engineering services bill/ }).click();
  await page.getByRole('toolbar', { name: 'Engineering bill' }).waitFor();
}

test('engineering bill: fee, standard stages, a deliverable, the BOQ bill, a schedule import and a conflict', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openEngineering(page);
    const toolbar = page.getByRole('toolbar', { name: 'Engineering bill' });
    await page.getByText('No stages yet. Set the fee, then add the standard stages or import a fee schedule.').waitFor();

    // The fee: Save shows while the field differs from the view.
    assert.equal(await toolbar.getByRole('button', { name: 'Save' }).count(), 0);
    await toolbar.getByLabel('Fee').fill('1000000');
    await toolbar.getByRole('button', { name: 'Save' }).click();
    await toolbar.getByRole('button', { name: 'Save' }).waitFor({ state: 'detached' });
    assert.equal(await toolbar.getByLabel('Fee').inputValue(), '1000000.00');

    await toolbar.getByRole('button', { name: 'Standard stages' }).click();
    const table = page.getByRole('table', { name: 'Stages' });
    const concept = table.getByRole('row', { name: /Concept design/ });
    await concept.getByRole('cell', { name: '100,000.00' }).waitFor();
    await table.getByRole('row', { name: /Total/ }).getByRole('cell', { name: '1,000,000.00' }).waitFor();

    // A deliverable submitted on the cut-off earns half of its stage.
    await toolbar.getByLabel('Cut-off').fill('2024-06-30');
    await concept.getByRole('button', { name: '+ Deliverable' }).click();
    const dialog = page.getByRole('dialog', { name: 'New deliverable' });
    await dialog.getByLabel('Deliverable').fill('Concept report');
    await dialog.getByLabel('Submitted').fill('2024-06-30');
    await dialog.getByLabel('Transmittal ref.').fill('TR-001');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await concept.getByRole('cell', { name: '50,000.00' }).waitFor();
    await table.getByRole('row', { name: /Concept report/ }).getByText('Submitted', { exact: true }).waitFor();

    // The BOQ bill: one item per stage, then the button says Update.
    await toolbar.getByRole('button', { name: 'Create BOQ bill' }).click();
    await toolbar.getByRole('button', { name: 'Update BOQ bill' }).waitFor();
    await concept.getByRole('cell', { name: 'in BOQ' }).waitFor();
    const boq = await ok(server, 'load_boq', { projectId: project.id });
    assert.equal(boq.items.filter((i) => i.ref.startsWith('ENG.')).length, 6);
    await screenshot(page, 'engineering-bill');

    // A fee schedule through the path chooser replaces the stages.
    const schedule = join(server.dir, 'fees.xlsx');
    writeSchedule(schedule, [['Stage / Phase', 'Share %'], ['Scheme design', '40%'], ['Detailed design', '60%']]);
    await toolbar.getByRole('button', { name: 'Import fee schedule…' }).click();
    const chooser = page.getByRole('dialog', { name: 'Open a file' });
    await chooser.getByLabel('File name').fill(schedule);
    await chooser.getByRole('button', { name: 'Open', exact: true }).click();
    await table.getByRole('row', { name: /Detailed design/ }).getByRole('cell', { name: '600,000.00' }).waitFor();
    assert.equal(await table.getByRole('row', { name: /Concept design/ }).count(), 0);

    // A change made elsewhere: the next change reloads and says so.
    const version = await ok(server, 'project_version_of', { projectId: project.id });
    await ok(server, 'save_eng_settings', { projectId: project.id, version, fee: '2000000', subPct: '50', apprPct: '100' });
    await toolbar.getByRole('button', { name: 'New stage' }).click();
    const stage = page.getByRole('dialog', { name: 'New stage' });
    await stage.getByLabel('Stage').fill('Extra');
    await stage.getByRole('button', { name: 'Save' }).click();
    await stage.getByText('Someone saved a newer copy. The latest data is shown — please apply your change again.').waitFor();
    await stage.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await toolbar.getByLabel('Fee').inputValue(), '2000000.00');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('engineering bill: a read-only user changes only the cut-off', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const version = await ok(server, 'project_version_of', { projectId: project.id });
    await ok(server, 'apply_stage_template', { projectId: project.id, version });
    const vera = await ok(server, 'create_user', {
      input: { name: 'Vera Viewer', username: 'vera', email: null, edition: 'viewer', active: true, roles: ['commercial'] },
      tempPassword: 'temporary pass 1',
    });
    await ok(server, 'set_project_members', { id: project.id, userIds: [vera] });
    await call(server, 'logout', {});
    await ok(server, 'login', { username: 'vera', password: 'temporary pass 1' });
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' });

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openEngineering(page);
    const toolbar = page.getByRole('toolbar', { name: 'Engineering bill' });
    await page.getByRole('table', { name: 'Stages' }).getByRole('row', { name: /Tender/ }).waitFor();
    assert.equal(await toolbar.getByLabel('Fee').isDisabled(), true);
    assert.deepEqual(await toolbar.getByRole('button').allTextContents(), []);
    assert.equal(await page.getByRole('table', { name: 'Stages' }).getByRole('button', { name: 'Delete' }).count(), 0);
    await toolbar.getByLabel('Cut-off').fill('2024-01-31');
    assert.equal(await toolbar.getByLabel('Cut-off').isDisabled(), false);
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('engineering bill: a fee left by Tab or Enter is kept, and the standard stages clicked next take it', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await openEngineering(page);
    const toolbar = page.getByRole('toolbar', { name: 'Engineering bill' });
    await page.getByText('No stages yet. Set the fee, then add the standard stages or import a fee schedule.').waitFor();

    await toolbar.getByLabel('Fee').fill('250000');
    await toolbar.getByLabel('Fee').press('Tab');
    await toolbar.getByRole('button', { name: 'Standard stages' }).click();
    const table = page.getByRole('table', { name: 'Stages' });
    await table.getByRole('row', { name: /Total/ }).getByRole('cell', { name: '250,000.00' }).waitFor();
    assert.equal(await toolbar.getByLabel('Fee').inputValue(), '250000.00');

    await toolbar.getByLabel('Fee').fill('300000');
    await toolbar.getByLabel('Fee').press('Enter');
    await table.getByRole('row', { name: /Total/ }).getByRole('cell', { name: '300,000.00' }).waitFor();
    assert.equal((await ok(server, 'get_eng', { projectId: project.id, cutoff: null })).fee, '300000.00');
  } catch (error) {
    if (page) await screenshot(page, 'engineering-fee-kept-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
