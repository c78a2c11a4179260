// A project built from its documents against the real core: the contract and
// BOQ chosen through the path chooser, the build's progress, and the import
// report with the contract price finding, the contract data and the
// reconciliation by bill; then the project's dates and terms through the commands.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

/** A PDF with one line of Helvetica text per entry, one page per list. */
function textPdf(pages) {
  const escape = (s) => s.replace(/[()\\]/g, (c) => `\\${c}`);
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>'];
  const kids = pages.map((_, i) => `${4 + 2 * i} 0 R`).join(' ');
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`);
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  pages.forEach((lines, i) => {
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`);
    const stream = lines.map((line, n) => `BT /F1 10 Tf 40 ${560 - 14 * n} Td (${escape(line)}) Tj ET\n`).join('');
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}endstream`);
  });
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return pdf;
}

async function openFile(page, path) {
  const chooser = page.getByRole('dialog', { name: 'Open a file' });
  await chooser.getByLabel('File name').fill(path);
  await chooser.getByRole('button', { name: 'Open', exact: true }).click();
  await chooser.waitFor({ state: 'detached' });
}

test('project from documents: contract and BOQ through the path chooser, the build and its report', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    await seedProject(server);
    const contract = join(server.dir, 'contract.pdf');
    writeFileSync(contract, textPdf([
      ['Commencement Date: 1 March 2025', 'Time for Completion: 18 months', 'Retention money: 10 %'],
      ['Accepted Contract Amount: USD 5,000.00'],
    ]), 'latin1');
    const boq = join(server.dir, 'boq.pdf');
    writeFileSync(boq, textPdf([['Bill No. 1 - Substructure', '1.1 Excavation in trenches m3 10 499.80 4998.00']]), 'latin1');

    page = await launchBrowser();
    await page.goto(server.url);
    await page.getByRole('grid', { name: 'Projects' }).getByRole('row', { name: /P-100/ }).waitFor();
    await page.getByRole('menuitem', { name: 'File', exact: true }).click();
    await page.getByRole('menu', { name: 'File' }).getByRole('menuitem', { name: 'New project from documents (XER, BOQ, contract)…' }).click();

    const form = page.getByRole('form', { name: 'New project from documents' });
    const buildButton = form.getByRole('button', { name: 'Build the project' });
    assert.equal(await form.getByLabel('Currency').inputValue(), 'SAR');
    await form.getByLabel('Code').fill('DOC-1');
    assert.equal(await buildButton.isDisabled(), true);
    await form.getByLabel('Name').fill('  Harbour works ');
    await form.getByLabel('Currency').fill('usd');
    assert.equal(await form.getByLabel('Currency').inputValue(), 'USD');
    for (const [group, path] of [['BOQ (Excel or PDF)', boq], ['Contract (PDF)', contract]]) {
      await form.getByRole('group', { name: group }).getByRole('button', { name: 'Choose…' }).click();
      await openFile(page, path);
      await form.getByRole('group', { name: group }).getByText(path).waitFor();
    }
    await buildButton.click();

    const report = page.getByRole('region', { name: 'Import report' });
    await report.getByRole('button', { name: 'Open the project' }).waitFor();
    await report.getByText('DOC-1 Harbour works').waitFor();
    await report.getByText('1 BOQ items · 0 activities').waitFor();
    const findings = report.getByRole('table', { name: 'Findings' });
    await findings.getByRole('cell', { name: 'The contract price 5,000.00 (page 2) differs from the BOQ total 4,998.00 by 2.00.' }).waitFor();
    const data = report.getByRole('table', { name: 'Contract data' });
    await data.getByRole('row', { name: /^Retention 10 1 Retention money: 10 % yes$/ }).waitFor();
    await data.getByRole('row', { name: /^Contract price 5000.00 2 / }).waitFor();
    const bills = report.getByRole('table', { name: 'Reconciliation by bill' });
    await bills.getByRole('row', { name: '1 Substructure 4,998.00 — 4,998.00' }).waitFor();
    await screenshot(page, 'project-from-documents');

    const tree = (await call(server, 'get_eps_tree', {})).body;
    const project = tree.projects.find((p) => p.code === 'DOC-1');
    assert.deepEqual([project.name, project.currency, project.start, project.completion], ['Harbour works', 'USD', '2025-03-01', '2026-08-23']);
    assert.equal((await call(server, 'get_terms', { projectId: project.id })).body.retentionPct, '10');
    assert.equal((await call(server, 'latest_import_report', { projectId: project.id })).body.kind, 'documents');

    await report.getByRole('button', { name: 'Open the project' }).click();
    await page.getByRole('contentinfo', { name: 'Status' }).getByText('Project: DOC-1').waitFor();
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
