// The cost controller's menus: entries the access profile does not include
// are greyed with the reason; the forensic comparison, which shows only the
// applications the profile reads, stays open to it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openProject, seedProject } from './boq_seed.mjs';
import { call, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('the cost controller finds Health check greyed and Forensic compare open', { skip: skipWithoutServer }, async () => {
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
    const health = tools.getByRole('menuitem', { name: 'Health check (DCMA 14 + QS metrics)', exact: true });
    assert.equal(await health.getAttribute('aria-disabled'), 'true');
    assert.match((await health.getAttribute('title')) ?? '', /^Your access profile does not include /);
    // The comparison shows only applications, which the profile reads.
    const forensic = tools.getByRole('menuitem', { name: 'Forensic compare…', exact: true });
    assert.notEqual(await forensic.getAttribute('aria-disabled'), 'true');
    await forensic.click();
    await page.getByRole('dialog').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await screenshot(page, 'cost-controller-tools-menu');
  } catch (error) {
    if (page) await screenshot(page, 'cost-controller-failure');
    throw error;
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
