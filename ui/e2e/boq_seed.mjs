// A workspace with its administrator signed in and one project, made through
// the commands as the page would make them; shared by the BOQ browser tests
// and the grid benchmark.
import assert from 'node:assert/strict';
import { call } from './helpers.mjs';

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

/** Creates the workspace, signs in "admin" and adds the project; answers the project summary. */
export async function seedProject(server, { code = 'P-100', name = 'North tower' } = {}) {
  const status = await ok(server, 'workspace_status', {});
  await ok(server, 'create_workspace', { path: status.defaultPath, name: 'My company', country: 'AE', currency: 'AED' });
  await ok(server, 'setup_first_admin', { name: 'Ada Admin', username: 'admin', password: 'correct horse' });
  const tree = await ok(server, 'get_eps_tree', {});
  return ok(server, 'create_project', {
    input: {
      epsNodeId: tree.nodes[0].id,
      code,
      name,
      client: 'Acme Holdings',
      consultant: '',
      contractor: '',
      currency: 'AED',
      status: 'active',
      contractType: 'remeasured',
      start: null,
      completion: null,
    },
  });
}

/** Adds a bill through the command; answers the new view. */
export async function seedBill(server, projectId, { no = '1', name = 'Substructure' } = {}) {
  const view = await ok(server, 'load_boq', { projectId });
  return ok(server, 'create_bill', {
    projectId,
    version: view.version,
    bill: { no, name, kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: no, separator: '.', digits: 3, start: 1, step: 1 } },
  });
}

/** Appends rows to a bill in chunks, one undoable step each; answers the last view. */
export async function seedRows(server, projectId, billId, rows, chunk = 5000) {
  let view = await ok(server, 'load_boq', { projectId });
  for (let at = 0; at < rows.length; at += chunk) {
    view = await ok(server, 'append_boq_rows', { projectId, version: view.version, billId, rows: rows.slice(at, at + chunk) });
  }
  return view;
}

/** The rows of a large priced bill: `items` rows over `bills` bills, every tenth a
 * section heading with sub-items below it. */
export function largeBillRows(items, bills = 5) {
  const rows = [];
  for (let i = 0; i < items; i++) {
    const summary = i % 10 === 0;
    rows.push({
      billNo: String(1 + Math.floor((i * bills) / items)),
      ref: `C-${i}`,
      description: summary ? `Section ${i / 10}: concrete works` : `Reinforced concrete grade C${20 + (i % 30)} in walls, item ${i}`,
      unit: ['m3', 'm2', 'kg', 'nr'][i % 4],
      qty: String((i * 37) % 1000),
      rate: `${10 + (i % 90)}.${i % 100}`,
      remarks: '',
      isSubItem: !summary,
      isSummary: summary,
    });
  }
  return rows;
}

/** Opens the project in the page from the projects screen. */
export async function openProject(page, code) {
  const grid = page.getByRole('grid', { name: 'Projects' });
  await grid.getByRole('row', { name: new RegExp(code) }).dblclick();
  await page.getByRole('contentinfo', { name: 'Status' }).getByText(`Project: ${code}`).waitFor();
}
