// A newcomer's first start against the real core: workspace, Administrator,
// the frame, the command line, a second user with a temporary password, the
// forced change, and the idle lock.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { launchBrowser, screenshot, skipWithoutServer, startServer } from './helpers.mjs';

test('a newcomer walks the first start', { skip: skipWithoutServer, timeout: 120_000 }, async () => {
  const server = await startServer();
  let page;
  try {
    page = await launchBrowser();
    // The idle watch looks every 200 ms; its limit is shortened only for the lock step.
    await page.addInitScript(() => {
      window.__korvataTest = { idleTickMs: 200 };
    });
    await page.goto(server.url);

    // The workspace card, prefilled.
    await page.getByRole('heading', { name: 'Create a workspace', level: 1 }).waitFor();
    const name = page.getByLabel('Company / workspace name');
    const currency = page.getByLabel('Default currency');
    const file = page.getByLabel('File', { exact: true });
    assert.equal(await name.inputValue(), 'My company');
    assert.equal(await currency.inputValue(), 'SAR');
    assert.equal(await file.inputValue(), join(server.dir, 'My company.kvxdb'));
    await currency.fill('');
    await currency.pressSequentially('usd');
    assert.equal(await currency.inputValue(), 'USD');
    await currency.fill('');
    await currency.pressSequentially('sar');
    assert.equal(await currency.inputValue(), 'SAR');
    await screenshot(page, 'gate-create-workspace');
    await page.getByRole('button', { name: 'Create workspace' }).click();

    // The first administrator.
    await page.getByRole('heading', { name: 'Create the Administrator', level: 1 }).waitFor();
    assert.equal(await page.getByLabel('Username').inputValue(), 'admin');
    await page.getByLabel('Your name').fill('Ada Admin');
    await page.getByLabel('Password', { exact: true }).fill('correct horse battery');
    await page.getByLabel('Confirm password').fill('correct horse battery');
    await screenshot(page, 'gate-first-administrator');
    await page.getByRole('button', { name: 'Create and sign in' }).click();

    // The frame with the navigator of all eight stages.
    const nav = page.getByRole('navigation', { name: 'Modules' });
    await nav.waitFor();
    assert.deepEqual(await nav.getByRole('heading', { level: 2 }).allTextContents(), [
      '1 · Set up',
      '2 · Pre-contract',
      '3 · Contract & budget',
      '4 · Measure progress',
      '5 · Value & certify',
      '6 · Change & claims',
      '7 · Control & analyse',
      '8 · Assist & admin',
    ]);
    assert.equal(await nav.getByRole('button').count(), 41);
    assert.equal(await page.getByText('Workspace: My company').count(), 1);
    await screenshot(page, 'frame');

    // The command line.
    const command = page.getByLabel('Command', { exact: true });
    await command.fill('USERS');
    await command.press('Enter');
    await page.getByRole('heading', { name: 'Users & access profiles', level: 1 }).waitFor();
    await command.fill('XYZ');
    await command.press('Enter');
    await page.getByText('Unknown command: XYZ', { exact: true }).waitFor();
    assert.equal(await command.inputValue(), '');

    // A second user with a temporary password.
    await page.getByRole('grid', { name: 'Users' }).getByText('Ada Admin').waitFor();
    await page.getByRole('button', { name: 'New user' }).click();
    const editor = page.getByRole('dialog', { name: 'New user' });
    await editor.getByLabel('Name', { exact: true }).fill('Pat Payment');
    await editor.getByLabel('Username').fill('pat');
    await editor.getByLabel('Temporary password').fill('temporary-pass-1');
    await editor.getByLabel('Payment QS (interim payments)').check();
    await screenshot(page, 'users-new-user');
    await editor.getByRole('button', { name: 'Create user' }).click();
    await editor.waitFor({ state: 'detached' });
    const row = page.getByRole('grid', { name: 'Users' }).getByRole('row', { name: /Pat Payment/ });
    await row.waitFor();
    assert.match(await row.textContent(), /patPayment QS \(interim payments\)FullActive—/);
    await screenshot(page, 'users-grid');
    await page.getByRole('tab', { name: 'Access profiles' }).click();
    await page.getByRole('table', { name: 'Access profiles' }).getByRole('columnheader', { name: 'Administrator', exact: true }).waitFor();
    await screenshot(page, 'users-access-profiles');

    // Sign out, sign in as the new user, and be made to change the password.
    await page.getByRole('toolbar', { name: 'Toolbar' }).getByRole('button', { name: 'Log out' }).click();
    await page.getByRole('heading', { name: 'Sign in to My company', level: 1 }).waitFor();
    await screenshot(page, 'gate-sign-in');
    await page.getByLabel('Username').fill('pat');
    await page.getByLabel('Password').fill('wrong password!');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('alert').filter({ hasText: 'Incorrect username or password.' }).waitFor();
    await page.getByLabel('Password').fill('temporary-pass-1');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Choose a new password', level: 1 }).waitFor();
    await page.getByLabel('Temporary password').fill('temporary-pass-1');
    await page.getByLabel('New password', { exact: true }).fill('my own password');
    await page.getByLabel('Confirm new password').fill('my own password');
    await screenshot(page, 'gate-choose-password');
    await page.getByRole('button', { name: 'Change password' }).click();
    await nav.waitFor();
    assert.equal(await page.getByText('Pat Payment · Full edition').count(), 1);
    assert.equal(await page.getByRole('toolbar', { name: 'Toolbar' }).getByRole('button', { name: 'Users' }).count(), 0);

    // Idle: locked, then unlocked with the new password.
    await page.evaluate(() => {
      window.__korvataTest.idleMs = 1500;
    });
    await page.getByRole('heading', { name: 'Korvata is locked', level: 1 }).waitFor();
    await page.getByText('Locked after 15 minutes without activity. Enter your password to continue, Pat Payment.').waitFor();
    await screenshot(page, 'gate-locked');
    await page.evaluate(() => {
      delete window.__korvataTest.idleMs;
    });
    await page.getByLabel('Password').fill('my own password');
    await page.getByRole('button', { name: 'Unlock' }).click();
    await nav.waitFor();
  } finally {
    await page?.context().close();
    await server.stop();
  }
});
