import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { App } from '../../test/app';
import { FakeCore } from '../../test/fakeCore';

async function usersWindow(setup?: (core: FakeCore) => void, tabs = true) {
  const core = new FakeCore().withAdmin();
  core.users.push({ id: 2, name: 'Sam Site', username: 'sam', email: 'sam@site.test', edition: 'viewer', active: false, mustChangePassword: false, roles: ['site', 'ghost'], lastLoginAt: null, password: 'x' });
  setup?.(core);
  core.sessionId = 1;
  core.install();
  render(<App />);
  await userEvent.click(await screen.findByRole('button', { name: 'Users' }));
  if (tabs) await screen.findByRole('tablist', { name: 'Users and access profiles' });
  return core;
}

const grid = () => screen.getByRole('grid', { name: 'Users' });
const rowOf = (name: string) => within(grid()).getByRole('row', { name: new RegExp(name) });

describe('users window', () => {
  it('lists the users with their profiles, edition and status', async () => {
    await usersWindow();
    await within(grid()).findByText('Sam Site');
    expect(within(grid()).getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['Name', 'Username', 'Email', 'Access profiles', 'Edition', 'Status', 'Last sign-in']);
    expect(within(rowOf('Sam Site')).getAllByRole('gridcell').map((c) => c.textContent)).toEqual([
      'Sam Site',
      'sam',
      'sam@site.test',
      'Site engineer (progress only), ghost',
      'Viewer',
      'Disabled',
      '—',
    ]);
    await userEvent.click(within(grid()).getByRole('button', { name: 'Name' }));
    await userEvent.click(within(grid()).getByRole('button', { name: 'Name' }));
    expect(within(grid()).getAllByRole('row').slice(1).map((r) => r.firstChild?.textContent)).toEqual(['Sam Site', 'Ada Admin']);
  });

  it('creates a user active, with an empty e-mail sent as null', async () => {
    const core = await usersWindow();
    expect(screen.getByRole('button', { name: 'Edit' }).hasAttribute('disabled')).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'New user' }));
    const dialog = screen.getByRole('dialog', { name: 'New user' });
    expect(document.activeElement).toBe(within(dialog).getByLabelText('Name'));
    expect(within(dialog).queryByLabelText('Account active')).toBeNull();
    await userEvent.type(within(dialog).getByLabelText('Name'), 'Pat Payment');
    await userEvent.type(within(dialog).getByLabelText('Username'), 'pat');
    await userEvent.type(within(dialog).getByLabelText('Temporary password'), 'short');
    await userEvent.click(within(dialog).getByLabelText('Commercial / contracts manager'));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Create user' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Passwords must be at least 10 characters.');
    expect((within(dialog).getByLabelText('Name') as HTMLInputElement).value).toBe('Pat Payment');

    await userEvent.type(within(dialog).getByLabelText('Temporary password'), '-and-longer');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Create user' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.called('create_user').at(-1)!.args).toEqual({
      input: { name: 'Pat Payment', username: 'pat', email: null, edition: 'full', active: true, roles: ['commercial'] },
      tempPassword: 'short-and-longer',
    });
    expect(await within(grid()).findByText('Pat Payment')).toBeDefined();
  });

  it('edits a user on double click; clearing the e-mail sends null', async () => {
    const core = await usersWindow();
    await userEvent.dblClick(await within(grid()).findByText('Sam Site'));
    const dialog = screen.getByRole('dialog', { name: 'Edit Sam Site' });
    expect((within(dialog).getByLabelText('Account active') as HTMLInputElement).checked).toBe(false);
    expect(within(dialog).queryByLabelText('Temporary password')).toBeNull();
    await userEvent.clear(within(dialog).getByLabelText('Email (optional)'));
    await userEvent.click(within(dialog).getByLabelText('Account active'));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.called('update_user')[0].args).toEqual({
      id: 2,
      input: { name: 'Sam Site', username: 'sam', email: null, edition: 'viewer', active: true, roles: ['site', 'ghost'] },
    });
  });

  it('resets a password and says what happens next', async () => {
    const core = await usersWindow();
    await userEvent.click(await within(grid()).findByText('Sam Site'));
    await userEvent.click(screen.getByRole('button', { name: 'Reset password…' }));
    const dialog = screen.getByRole('dialog', { name: 'Reset password — Sam Site' });
    await userEvent.type(within(dialog).getByLabelText('Temporary password'), 'temporary-22');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Reset password' }));
    expect(await within(dialog).findByText('Password reset. Sam Site must choose a new one at the next sign-in. Lockout cleared.')).toBeDefined();
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
    expect(core.called('reset_user_password')[0].args).toEqual({ id: 2, tempPassword: 'temporary-22' });
  });

  it('sets a profile level in the matrix and shows a refusal above it', async () => {
    const core = await usersWindow();
    await userEvent.click(screen.getByRole('tab', { name: 'Access profiles' }));
    const matrix = screen.getByRole('table', { name: 'Access profiles' });
    const admin = within(matrix).getByRole('columnheader', { name: 'Administrator' });
    expect(admin.getAttribute('title')).toBe('Administrator (all modules)');
    expect(within(matrix).getByRole('columnheader', { name: '8 · Assist & admin' })).toBeDefined();

    await userEvent.selectOptions(within(matrix).getByLabelText('Site engineer: Cost dashboard'), 'Read');
    expect(core.called('set_role_access')[0].args).toEqual({ roleId: 3, module: 'dashboard', access: 'read' });
    await waitFor(() => expect((within(matrix).getByLabelText('Site engineer: Cost dashboard') as HTMLSelectElement).value).toBe('read'));

    core.answer('set_role_access', () => Promise.reject({ kind: 'invalid', message: 'The Administrator profile must keep access to Users & access profiles.' }));
    await userEvent.selectOptions(within(matrix).getByLabelText('Administrator: Users & access profiles'), '—');
    expect((await screen.findByRole('alert')).textContent).toBe('The Administrator profile must keep access to Users & access profiles.');
    expect((within(matrix).getByLabelText('Administrator: Users & access profiles') as HTMLSelectElement).value).toBe('write');
  });

  it('is read-only without write access: no toolbar, no editor, levels as text', async () => {
    await usersWindow((core) => {
      core.users[0].edition = 'viewer';
    });
    await within(grid()).findByText('Sam Site');
    expect(screen.queryByRole('toolbar', { name: 'Users' })).toBeNull();
    await userEvent.dblClick(within(grid()).getByText('Sam Site'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await userEvent.click(screen.getByRole('tab', { name: 'Access profiles' }));
    const matrix = screen.getByRole('table', { name: 'Access profiles' });
    expect(within(matrix).queryAllByRole('combobox')).toHaveLength(0);
    const row = within(matrix).getByRole('row', { name: /^Cost dashboard/ });
    expect(within(row).getAllByRole('cell').map((c) => c.textContent)).toEqual(['Edit', 'Edit', '—']);
  });

  it('shows only the error when the profiles cannot be listed', async () => {
    await usersWindow((core) => core.answer('list_roles', () => Promise.reject({ kind: 'forbidden', message: 'You do not have permission to do this.' })), false);
    expect((await screen.findByRole('alert')).textContent).toBe('You do not have permission to do this.');
    expect(screen.queryByRole('tablist', { name: 'Users and access profiles' })).toBeNull();
  });
});
