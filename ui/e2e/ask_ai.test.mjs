// The AI assistant's screens against the real core and a fake provider on
// 127.0.0.1: the settings dialog, the consent asked once, an answer shown as
// text, a contract's particulars applied to the terms, a PDF bill read into the
// import preview, and a proposed rate in the BOQ pricing window.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { startFakeAi, textPdf } from './fake_ai.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

async function chooseFile(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Open', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

const module = (page, name) => page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name }).click();

const ANSWER = 'Two variations are open.\nCertify VO-3 first. <img src=x onerror=alert(1)>';
const PARTICULARS = JSON.stringify([
  { key: 'retention_pct', label: 'Retention', value: '5', page: 1 },
  { key: 'vat_pct', label: '', value: '15', page: 1 },
  { key: 'contract_sum', label: 'Contract sum', value: '1000000', page: 2 },
]);

test('settings, consent once, an answer as text and a contract read into the terms', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  const fake = await startFakeAi((text) => (text.startsWith('From the contract below') ? PARTICULARS : ANSWER));
  let page;
  try {
    const project = await seedProject(server);
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await module(page, 'Ask AI');

    await page.getByRole('button', { name: 'AI assistant settings…' }).click();
    let settings = page.getByRole('dialog', { name: 'AI assistant settings' });
    await settings.getByLabel('Use the AI assistant').check();
    await settings.getByLabel('Endpoint (https address of the service)').fill(fake.url);
    await settings.getByLabel('Model').fill('test-model');
    await settings.getByLabel('Maximum tokens per answer').fill('800');
    await settings.getByLabel('API key', { exact: true }).fill('sk-first');
    await settings.getByRole('button', { name: 'Save' }).click();
    await settings.waitFor({ state: 'detached' });

    await page.getByText('Ask about P-100 — North tower.').waitFor();
    await page.getByPlaceholder('e.g. Which variations are holding up the final account, and what is still to be certified?').fill('What is late?');
    const askButton = page.getByRole('button', { name: 'Ask', exact: true });
    await askButton.click();
    const consent = page.getByRole('dialog', { name: 'What is sent to the AI assistant' });
    await consent.waitFor();
    assert.equal(await consent.getByRole('listitem').count(), 4);
    await consent.getByRole('button', { name: 'Cancel' }).click();
    await consent.waitFor({ state: 'detached' });
    await askButton.waitFor();
    assert.equal(await askButton.isEnabled(), true);
    assert.equal(fake.requests.length, 0);

    await askButton.click();
    await consent.getByRole('button', { name: 'I agree — send' }).click();
    const answer = page.getByRole('region', { name: 'Answer' });
    await answer.waitFor();
    assert.equal(await answer.innerText(), ANSWER);
    assert.equal(await answer.locator('img').count(), 0);
    assert.equal(fake.requests.length, 1);
    const body = fake.requests[0].body;
    assert.equal(body.model, 'test-model');
    assert.equal(body.max_tokens, 800);
    assert.ok(fake.requests[0].userText.endsWith('\n\nQuestion: What is late?'));
    await screenshot(page, 'ask-answer');

    // Asked once: the next question goes straight out.
    await askButton.click();
    await until(() => fake.requests.length === 2, 'the second question');
    await askButton.waitFor();
    assert.equal(await consent.count(), 0);

    // Reopened, the stored key is shown as stored; an empty field keeps it.
    await page.getByRole('button', { name: 'AI assistant settings…' }).click();
    settings = page.getByRole('dialog', { name: 'AI assistant settings' });
    const key = settings.getByLabel('API key (stored — type to replace)');
    assert.equal(await key.getAttribute('placeholder'), '••••••••');
    assert.equal(await key.inputValue(), '');
    assert.equal(await settings.getByLabel('Endpoint (https address of the service)').inputValue(), fake.url);
    await settings.getByRole('button', { name: 'Save' }).click();
    await settings.waitFor({ state: 'detached' });
    await askButton.click();
    await until(() => fake.requests.length === 3, 'the third question');
    assert.equal(fake.requests[2].headers.authorization, 'Bearer sk-first');

    // The contract's particulars, checked and applied.
    const contract = join(server.dir, 'contract.pdf');
    await writeFile(contract, textPdf([['Retention 5 %', 'VAT 15 %'], ['Contract sum 1,000,000']]), 'latin1');
    await page.getByRole('tab', { name: 'Read a contract' }).click();
    await page.getByRole('button', { name: 'Choose the contract…' }).click();
    await chooseFile(page, contract);
    const table = page.getByRole('table', { name: 'Contract particulars' });
    await table.getByRole('row', { name: /Contract sum/ }).waitFor();
    assert.equal(fake.requests.length, 4);
    assert.ok(fake.requests[3].userText.includes('[page 2]\nContract sum 1,000,000'));
    assert.equal(await table.getByLabel('Apply Retention').isChecked(), true);
    assert.equal(await table.getByLabel('Apply vat_pct').isChecked(), true);
    assert.equal(await table.getByLabel('Apply Contract sum').isChecked(), false);
    await table.getByLabel('Value of vat_pct').fill('12.5');
    await screenshot(page, 'ask-contract');
    await page.getByRole('button', { name: 'Apply the ticked particulars' }).click();
    await page.getByText('2 particular(s) applied to the contract terms.').waitFor();
    const terms = await ok(server, 'get_terms', { projectId: project.id });
    assert.deepEqual([terms.retentionPct, terms.vatPct], ['5', '12.5']);
  } catch (error) {
    if (page) await screenshot(page, 'ask-failure');
    throw error;
  } finally {
    await page?.context().close();
    await fake.stop();
    await server.stop();
  }
});

test('a PDF bill read by the assistant opens the import preview, and a rate is proposed for an item', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  const fake = await startFakeAi((text) =>
    text.startsWith('Read the bill of quantities')
      ? JSON.stringify([{ bill_no: '1', bill_name: 'Substructure', ref: '1.1', description: 'Excavation', unit: 'm3', qty: '100', rate: '12', amount: '1200', page: 1 }])
      : '{"rate": 61.50, "reasoning": "Close to the library rate."}',
  );
  let page;
  try {
    const project = await seedProject(server);
    const bill = (await seedBill(server, project.id)).bills[0];
    await seedRows(server, project.id, bill.id, [
      { billNo: null, ref: '1.1', description: 'Blockwork 200mm thick', unit: 'm2', qty: '40', rate: '', remarks: '', isSubItem: false, isSummary: false },
    ]);
    await ok(server, 'save_ai_settings', {
      settings: { enabled: true, style: 'chat', endpoint: fake.url, model: 'm', maxTokens: 500, hasKey: false, consent: false },
      apiKey: 'sk-bill',
    });
    const pdf = join(server.dir, 'scanned.pdf');
    await writeFile(pdf, textPdf([['This bill is laid out as a drawing.']]), 'latin1');

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await module(page, 'BOQ workspace');
    await page.getByRole('grid', { name: 'Bill of quantities' }).waitFor();
    await page.getByRole('menuitem', { name: 'File' }).click();
    await page.getByRole('menuitem', { name: 'Import BOQ (Excel / PDF / paste)…' }).click();
    await chooseFile(page, pdf);
    await page.getByRole('dialog', { name: 'Read the PDF with the AI assistant?' }).getByRole('button', { name: 'Read with the AI assistant' }).click();
    await page.getByRole('dialog', { name: 'What is sent to the AI assistant' }).getByRole('button', { name: 'I agree — send' }).click();
    const preview = page.getByRole('dialog', { name: 'Import BOQ — preview' });
    await preview.getByText('1 rows were read by the AI assistant.').waitFor();
    await preview.getByRole('button', { name: /^Import 1 row/ }).waitFor();
    await screenshot(page, 'ask-boq-preview');
    await preview.getByRole('button', { name: 'Cancel' }).click();

    await module(page, 'BOQ pricing & rate AI');
    const table = page.getByRole('table', { name: 'Rate suggestions' });
    await table.getByRole('button', { name: 'Ask the AI assistant about 1.1' }).click();
    await table.getByText('AI assistant: 61.5 — Close to the library rate.').waitFor();
    assert.equal(await table.getByLabel('Rate to accept for 1.1').inputValue(), '61.5');
    assert.ok(fake.requests.at(-1).userText.includes('Item: 1.1 — Blockwork 200mm thick (unit m2)\nReference rates:\n(none)'));
    assert.equal((await ok(server, 'load_boq', { projectId: project.id })).items[0].rate, '0');
    await page.getByRole('button', { name: 'Accept 1 rate(s)' }).waitFor();
  } catch (error) {
    if (page) await screenshot(page, 'ask-failure-boq');
    throw error;
  } finally {
    await page?.context().close();
    await fake.stop();
    await server.stop();
  }
});
