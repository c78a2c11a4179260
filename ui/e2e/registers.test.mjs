// The registers and notices windows against the real core: a dayworks row with
// its computed total, a claim reached from the menu, the price-adjustment
// weights, a register exported, a notice drafted, saved late against a claim
// and written as a letter, and a template copied.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function chooseFile(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Save as' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Save', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

function daysAgo(n) {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

test('registers: rows, computed totals, flags, weights, export; notices: draft, claim link, letter, templates', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('button', { name: /Commercial registers/ }).click();
    const tabs = page.getByRole('tablist', { name: 'Registers' });
    const dialog = page.getByRole('dialog');

    // Dayworks: a new row with its computed total in italics, the total row and the tab count.
    await tabs.getByRole('tab', { name: 'Dayworks' }).click();
    await page.getByText('No rows yet.').waitFor();
    await page.getByRole('button', { name: 'New row' }).click();
    await page.getByRole('dialog', { name: 'Dayworks — new row' }).waitFor();
    assert.equal(await dialog.getByLabel('Ref.').inputValue(), 'DW-001');
    await dialog.getByLabel('Labour').fill('1,000.50');
    await dialog.getByLabel('Add-on %').fill('10');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    const table = page.getByRole('table', { name: 'Dayworks' });
    const row = table.getByRole('row', { name: /DW-001/ });
    await row.getByRole('cell', { name: '1,100.55' }).waitFor();
    assert.equal(await row.getByRole('cell', { name: '1,100.55' }).evaluate((td) => getComputedStyle(td).fontStyle), 'italic');
    await table.getByRole('row', { name: /Total/ }).getByRole('cell', { name: '1,100.55' }).waitFor();
    await tabs.getByRole('tab', { name: 'Dayworks (1)' }).waitFor();
    await row.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete row' }).getByText('Delete DW-001?').waitFor();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await page.getByText('No rows yet.').waitFor();

    // Claims from the menu: a claim 40 days old without notice is time-barred.
    const version = (await call(server, 'project_version_of', { projectId: project.id })).body;
    const saved = await call(server, 'save_register_row', {
      projectId: project.id, version, register: 'claims',
      row: { id: null, ref: '', status: 'Submitted', values: { event: 'Late site access', event_date: daysAgo(40) } },
    });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    await page.getByRole('menuitem', { name: 'Project' }).click();
    await page.getByRole('menuitem', { name: 'Claims & EOT register' }).click();
    const flag = page.getByRole('table', { name: 'Claims & EOT' }).getByText('Time-barred 12 day(s) ago — no notice given');
    await flag.waitFor();
    assert.equal(await flag.evaluate((el) => getComputedStyle(el).color), 'rgb(192, 57, 43)');
    await page.getByText('Time-bar = event date + 28 days (project notice period)').waitFor();
    await screenshot(page, 'registers-claims');

    // Export proposes the file name without the ampersand.
    await page.getByRole('button', { name: 'Export…' }).click();
    const chooser = page.getByRole('dialog', { name: 'Save as' });
    assert.equal(await chooser.getByLabel('File name').inputValue(), 'P-100 Claims & EOT.xlsx');
    const file = join(server.dir, 'P-100 Claims & EOT.xlsx');
    await chooseFile(page, file);
    await until(() => existsSync(file), `the register workbook at ${file}`);
    assert.ok(existsSync(file));

    // Price adjustment weights.
    await tabs.getByRole('tab', { name: 'Price adjustment' }).click();
    assert.equal(await page.getByLabel('Weight b').inputValue(), '0.35');
    for (const [letter, value] of [['a', '0.333'], ['b', '0.333'], ['c', '0.333'], ['d', '0']]) await page.getByLabel(`Weight ${letter}`).fill(value);
    await page.getByRole('button', { name: 'Save weights' }).click();
    await page.getByRole('alert').getByText('The weights a + b + c + d must add up to 1.').waitFor();
    for (const [letter, value] of [['a', '0.2'], ['b', '0.3'], ['c', '0.25'], ['d', '0.25']]) await page.getByLabel(`Weight ${letter}`).fill(value);
    await page.getByRole('button', { name: 'Save weights' }).click();
    await page.getByRole('button', { name: 'Save weights' }).waitFor({ state: 'detached' });

    // A notice of claim drafted, sent late and linked to the claim.
    await page.getByRole('button', { name: /Contractual notices/ }).click();
    await page.getByText('No notices yet. Choose a template to draft one.').waitFor();
    await page.getByLabel('Template').selectOption({ label: '20.1 — Notice of claim' });
    await page.getByRole('button', { name: 'New notice' }).click();
    await page.getByRole('dialog', { name: 'New notice' }).waitFor();
    assert.equal(await dialog.getByLabel('No.').inputValue(), 'N-001');
    assert.match(await dialog.getByLabel('Letter').inputValue(), /Project: P-100 — North tower/);
    await dialog.getByLabel('Event date').fill('2026-03-01');
    await dialog.getByLabel('Status').selectOption({ label: 'Sent' });
    await dialog.getByLabel('Sent on').fill('2026-04-02');
    await dialog.getByLabel('Claim (register)').selectOption({ index: 1 });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    const notices = page.getByRole('table', { name: 'Notices' });
    await notices.getByText('late by 4 day(s)').waitFor();
    const claims = (await call(server, 'list_register', { projectId: project.id, register: 'claims' })).body;
    assert.equal(claims.rows[0].values.notice_date, '2026-04-02');

    await notices.getByRole('button', { name: 'Letter…' }).click();
    assert.equal(await page.getByRole('dialog', { name: 'Save as' }).getByLabel('File name').inputValue(), 'P-100 N-001.docx');
    const letter = join(server.dir, 'P-100 N-001.docx');
    await chooseFile(page, letter);
    await until(() => existsSync(letter), `the notice letter at ${letter}`);
    assert.ok(readFileSync(letter).includes(Buffer.from('word/document.xml')));

    // The templates dialog from the menu: a copy of a built-in becomes an own template.
    await page.getByRole('menuitem', { name: 'Enterprise' }).click();
    await page.getByRole('menuitem', { name: 'Notice templates (contract forms)' }).click();
    const templates = page.getByRole('dialog', { name: 'Notice templates (contract forms)' });
    const list = templates.getByRole('table', { name: 'Notice templates' });
    await list.getByRole('row', { name: /Early warning/ }).getByRole('cell', { name: '—' }).waitFor();
    assert.equal(await list.getByRole('row').count(), 9);
    await list.getByRole('row', { name: /1999.*20\.1.*Notice of claim/ }).getByRole('button', { name: 'Copy' }).click();
    const editor = page.getByRole('dialog', { name: 'New template' });
    assert.equal(await editor.getByLabel('Title').inputValue(), 'Notice of claim (copy)');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    const own = list.getByRole('row', { name: /Notice of claim \(copy\)/ });
    await own.getByRole('button', { name: 'Edit' }).waitFor();
    await own.getByRole('button', { name: 'Delete' }).waitFor();
    await screenshot(page, 'notice-templates');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
