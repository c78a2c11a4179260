// An administrator files two projects in the EPS tree, edits one and gives it a
// member; that member signs in and sees only the project they belong to.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createWorkspaceAndAdmin, launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('members see only their projects', { skip: skipWithoutServer }, async () => {
  const server = await startServer();
  let page;
  try {
    page = await launchBrowser();
    await page.goto(server.url);

    // First start: the workspace and its Administrator.
    await createWorkspaceAndAdmin(page);

    const tree = page.getByRole('tree', { name: 'Enterprise project structure' });
    const grid = page.getByRole('grid', { name: 'Projects' });
    const toolbar = page.getByRole('toolbar', { name: 'Projects' });
    const dialog = page.getByRole('dialog');
    const codes = async () => (await grid.getByRole('row').allInnerTexts()).slice(1).map((text) => text.split('\t')[0].trim());
    await tree.getByRole('treeitem', { name: /Enterprise/ }).waitFor();

    // A node under Enterprise, selected once added.
    await page.getByRole('button', { name: 'Add child node' }).click();
    await page.getByRole('dialog', { name: 'Add a node under Enterprise' }).waitFor();
    await dialog.getByLabel('Name').fill('Region North');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await tree.getByRole('treeitem', { name: /Region North/, selected: true }).waitFor();

    // Two projects: one in the new node, one at the top.
    const newProject = async (code, name, node) => {
      await toolbar.getByRole('button', { name: 'New project' }).click();
      await page.getByRole('dialog', { name: 'New project' }).waitFor();
      await dialog.getByLabel('Project code').fill(code);
      await dialog.getByLabel('EPS node').selectOption({ label: node });
      await dialog.getByLabel('Project name').fill(name);
      await dialog.getByLabel('Client').fill('Acme Holdings');
      await dialog.getByRole('button', { name: 'Create project' }).click();
      await dialog.waitFor({ state: 'detached' });
    };
    await newProject('P-100', 'North tower', '\u00a0\u00a0\u00a0Region North'); // shown under its parent
    await newProject('P-200', 'Head office fit-out', 'Enterprise');
    await tree.getByRole('treeitem', { name: /Enterprise/ }).click();
    await grid.getByRole('row', { name: /P-200/ }).waitFor();
    assert.deepEqual(await codes(), ['P-100', 'P-200']);

    // Edit one project.
    await grid.getByRole('row', { name: /P-100/ }).click();
    await toolbar.getByRole('button', { name: 'Edit' }).click();
    await page.getByRole('dialog', { name: 'Project preferences' }).waitFor();
    await dialog.getByLabel('Project name').fill('North tower, phase 1');
    await dialog.getByLabel('Status').selectOption({ label: 'On hold' });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await grid.getByRole('row', { name: /North tower, phase 1.*On hold/ }).waitFor();

    // A user, made a member of that project only.
    await page.getByRole('button', { name: /Users & access profiles/ }).click();
    await page.getByRole('button', { name: 'New user' }).click();
    await page.getByRole('dialog', { name: 'New user' }).waitFor();
    await dialog.getByLabel('Name', { exact: true }).fill('Sam Estimator');
    await dialog.getByLabel('Username').fill('sam');
    await dialog.getByLabel('Temporary password').fill('temporary-pass-1');
    await dialog.getByLabel('Estimator (pre-contract)').check();
    await dialog.getByRole('button', { name: 'Create user' }).click();
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: /Projects \(EPS\)/ }).click();
    await grid.getByRole('row', { name: /P-100/ }).click();
    await toolbar.getByRole('button', { name: 'Members…' }).click();
    await page.getByRole('dialog', { name: 'Members — P-100' }).waitFor();
    assert.equal(await dialog.getByLabel('Ada Admin (admin)').isChecked(), true);
    await dialog.getByLabel('Sam Estimator (sam)').check();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });

    // The member signs in and sees the whole tree but only their project.
    await page.getByRole('button', { name: 'Log out' }).click();
    await page.getByRole('heading', { name: /Sign in to/, level: 1 }).waitFor();
    await page.getByLabel('Username').fill('sam');
    await page.getByLabel('Password').fill('temporary-pass-1');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Choose a new password', level: 1 }).waitFor();
    await page.getByLabel('Temporary password').fill('temporary-pass-1');
    await page.getByLabel('New password', { exact: true }).fill('sams own password');
    await page.getByLabel('Confirm new password').fill('sams own password');
    await page.getByRole('button', { name: 'Change password' }).click();

    await tree.getByRole('treeitem', { name: /Region North/ }).waitFor();
    await grid.getByRole('row', { name: /P-100/ }).waitFor();
    assert.deepEqual(await codes(), ['P-100']);
    assert.equal(await tree.getByRole('treeitem').count(), 2);
    await screenshot(page, 'projects_member');
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
