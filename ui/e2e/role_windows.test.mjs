// Each seeded access profile against the places its role checklist names: a
// user of the profile alone, a member of the project, opens every window the
// checklist names and meets no refusal of access, and finds every menu command
// it names available. The rows come from the seeded profiles and from the
// checklist and menus as the page holds them.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import ts from 'typescript';
import { openProject, seedBill, seedProject, seedRows } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer, until } from './helpers.mjs';

/** A module of the front end without imports of values, loaded as the page bundles it. */
async function pageModule(path) {
  const source = readFileSync(new URL(path, import.meta.url), 'utf8');
  const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);
}

const { CHECKLIST } = await pageModule('../src/screens/role_checklist/checklist.ts');
const { MENUS } = await pageModule('../src/frame/menus.ts');

async function ok(server, command, args) {
  const { status, body } = await call(server, command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

const row = (ref, description) => ({ billNo: null, ref, description, unit: 'm3', qty: '10', rate: '5', remarks: '', isSubItem: false, isSummary: false });
const PASSWORD = 'brand new pass 2';

/** A project of two items, and a user of each seeded profile (password PASSWORD), all members; admin stays signed in. */
async function seedProfiles(server) {
  const project = await seedProject(server);
  const bill = await seedBill(server, project.id);
  await seedRows(server, project.id, bill.bills[0].id, [row('1.001', 'Concrete'), row('1.002', 'Blockwork')]);
  const roles = await ok(server, 'list_roles', {});
  const users = [];
  for (const role of roles) {
    const id = await ok(server, 'create_user', {
      input: { name: `User ${role.key}`, username: `u_${role.key}`, email: null, edition: 'full', active: true, roles: [role.key] },
      tempPassword: 'temporary pass 1',
    });
    users.push({ id, role });
  }
  await ok(server, 'set_project_members', { id: project.id, userIds: users.map((u) => u.id) });
  return { project, users };
}

/** Signs the user of `key` in alone, choosing the new password at the first sign-in. */
async function signInAs(server, key) {
  await call(server, 'logout', {});
  const first = await call(server, 'login', { username: `u_${key}`, password: 'temporary pass 1' });
  if (first.status === 200) {
    await ok(server, 'change_password', { current: 'temporary pass 1', newPassword: PASSWORD });
  } else {
    await ok(server, 'login', { username: `u_${key}`, password: PASSWORD });
  }
}

/** Collects every command the page calls that answers a refusal of access, and counts the calls under way. */
function watchRefusals(page) {
  const watch = { refused: [], pending: new Set() };
  const isCall = (request) => new URL(request.url()).pathname.startsWith('/ipc/');
  page.on('request', (request) => isCall(request) && watch.pending.add(request));
  page.on('requestfailed', (request) => watch.pending.delete(request));
  page.on('requestfinished', async (request) => {
    const response = await request.response();
    if (response?.status() === 422) {
      const body = await response.json().catch(() => null);
      if (body?.kind === 'forbidden') watch.refused.push(`${new URL(request.url()).pathname.slice(5)}: ${body.message}`);
    }
    watch.pending.delete(request);
  });
  return watch;
}

test('every seeded profile opens each window its checklist names without a refusal', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const { users } = await seedProfiles(server);
    const modules = (await ok(server, 'list_modules', {})).modules;
    const title = (key) => modules.find((m) => m.key === key)?.title ?? assert.fail(`no window ${key}`);
    assert.deepEqual(
      users.map((u) => u.role.key).sort(),
      CHECKLIST.map((r) => r.key).sort(),
      'every seeded profile has a checklist and every checklist a seeded profile',
    );
    for (const { role } of users) {
      const checklist = CHECKLIST.find((r) => r.key === role.key);
      await signInAs(server, role.key);
      page = await launchBrowser();
      const watch = watchRefusals(page);
      await page.goto(server.url);
      await openProject(page, 'P-100');
      const windows = [...new Set(checklist.tasks.filter((t) => 'window' in t.opens).map((t) => t.opens.window))];
      for (const key of windows) {
        const button = page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: title(key), exact: true });
        assert.equal(await button.count(), 1, `${role.key}: ${title(key)} in the navigator`);
        await button.click();
        await page.locator('.nav-module.is-active', { hasText: title(key) }).waitFor();
        await until(() => watch.pending.size === 0, `${role.key}: ${key} loaded`);
      }
      for (const { opens } of checklist.tasks.filter((t) => 'command' in t.opens)) {
        const menu = MENUS.find((m) => m.entries.some((e) => e.command === opens.command));
        const entry = menu.entries.find((e) => e.command === opens.command);
        await page.getByRole('menuitem', { name: menu.title, exact: true }).click();
        const item = page.getByRole('menu', { name: menu.title }).getByRole('menuitem', { name: entry.label, exact: true });
        assert.notEqual(await item.getAttribute('aria-disabled'), 'true', `${role.key}: ${entry.label} (${await item.getAttribute('title')})`);
        await page.keyboard.press('Escape');
      }
      await until(() => watch.pending.size === 0, `${role.key}: calls answered`);
      assert.deepEqual(watch.refused, [], `${role.key}: refused`);
      await page.context().close();
      page = undefined;
    }
  } catch (error) {
    if (page) await screenshot(page, 'role-windows-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});

test('the site engineer records a measurement sheet on an item of the BOQ', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    await seedProfiles(server);
    await signInAs(server, 'site');
    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Measurement sheets & IRs', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'New measurement sheet' });
    await page.getByRole('button', { name: 'New sheet' }).click();
    await dialog.getByLabel('Length 1').fill('2');
    await dialog.getByLabel('Width 1').fill('3');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    const sheet = page.getByRole('grid', { name: 'Measurement sheets' }).getByRole('row', { name: /MS-001/ });
    await sheet.getByRole('gridcell', { name: '1.001 Concrete', exact: true }).waitFor();
    await sheet.getByRole('gridcell', { name: '6', exact: true }).waitFor();
    await screenshot(page, 'site-engineer-sheet');
  } catch (error) {
    if (page) await screenshot(page, 'site-engineer-sheet-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
