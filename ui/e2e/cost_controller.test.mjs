// The cost controller's menus: entries the access profile does not include
// are greyed with the reason, the dialogs among them as the windows are.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('the cost controller finds Forensic compare greyed like Health check', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    const project = await seedProject(server);
    const created = await call(server, 'create_user', {
      input: { name: 'Cora Cost', username: 'cora', email: null, edition: 'full', active: true, roles: ['cost'] },
      tempPassword: 'temporary pass 1',
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    assert.equal((await call(server, 'set_project_members', { id: project.id, userIds: [created.body] })).status, 200);
    await call(server, 'logout', {});
    assert.equal((await call(server, 'login', { username: 'cora', password: 'temporary pass 1' })).status, 200);
    assert.equal((await call(server, 'change_password', { current: 'temporary pass 1', newPassword: 'brand new pass 2' })).status, 200);

    page = await launchBrowser();
    await page.goto(server.url);
    await openProject(page, 'P-100');
    await page.getByRole('menuitem', { name: 'Tools', exact: true }).click();
    const tools = page.getByRole('menu', { name: 'Tools' });
    for (const label of ['Health check (DCMA 14 + QS metrics)', 'Forensic compare…']) {
      const entry = tools.getByRole('menuitem', { name: label, exact: true });
      assert.equal(await entry.getAttribute('aria-disabled'), 'true', label);
      assert.match((await entry.getAttribute('title')) ?? '', /^Your access profile does not include /, label);
    }
    await tools.getByRole('menuitem', { name: 'Forensic compare…', exact: true }).click({ force: true });
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 0);
    await screenshot(page, 'cost-controller-tools-menu');
  } catch (error) {
    if (page) await screenshot(page, 'cost-controller-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
