import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../test/app';
import { FakeCore } from '../test/fakeCore';

const heading = (name: string) => screen.findByRole('heading', { name, level: 1 });

describe('the gate', () => {
  it('walks a first start: workspace, Administrator, frame', async () => {
    const core = new FakeCore().install();
    render(<App />);
    await heading('Create a workspace');
    expect(screen.getByText('A workspace is one file that holds your company’s project structure and all its projects. It stays on this computer.')).toBeDefined();
    const name = screen.getByLabelText('Company / workspace name') as HTMLInputElement;
    const currency = screen.getByLabelText('Default currency') as HTMLInputElement;
    expect(name.value).toBe('My company');
    expect(currency.value).toBe('SAR');
    const file = screen.getByLabelText('File') as HTMLInputElement;
    expect(file.value).toBe('/home/q/Documents/Korvata/My company.kvxdb');
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();

    const user = userEvent.setup();
    // The file follows the name, in the name's own words and signs, until a file is typed.
    await user.clear(name);
    await user.type(name, 'Al Noor & Sons: Contracting');
    expect(file.value).toBe('/home/q/Documents/Korvata/Al Noor & Sons Contracting.kvxdb');
    await user.clear(name);
    expect(file.value).toBe('/home/q/Documents/Korvata/Default.kvxdb');
    await user.type(name, 'My company');
    await user.clear(currency);
    await user.type(currency, 'usdx');
    expect(currency.value).toBe('USD');
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    expect(core.called('create_workspace')[0].args).toEqual({ path: '/home/q/Documents/Korvata/My company.kvxdb', name: 'My company', country: 'SA', currency: 'USD' });

    await heading('Create the Administrator');
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe('admin');
    await user.type(screen.getByLabelText('Your name'), 'Ada Admin');
    await user.type(screen.getByLabelText('Password'), 'correct horse');
    await user.type(screen.getByLabelText('Confirm password'), 'correct hors');
    await user.click(screen.getByRole('button', { name: 'Create and sign in' }));
    expect((await screen.findByRole('alert')).textContent).toBe('The passwords do not match.');
    expect(core.called('setup_first_admin')).toHaveLength(0);

    await user.type(screen.getByLabelText('Confirm password'), 'e');
    await user.click(screen.getByRole('button', { name: 'Create and sign in' }));
    expect(await screen.findByRole('navigation', { name: 'Modules' })).toBeDefined();
    expect(core.called('setup_first_admin')[0].args).toEqual({ name: 'Ada Admin', username: 'admin', password: 'correct horse' });
  });

  it('shows the start-up error above the recent list and opens a recent workspace', async () => {
    const core = new FakeCore();
    core.status = { ...core.status, recent: ['/w/Old.kvxdb', '/w/Other.kvxdb'], error: 'Could not open /w/Old.kvxdb: file error: gone' };
    core.install();
    render(<App />);
    await heading('Open a workspace');
    expect(screen.getByRole('alert').textContent).toBe('Could not open /w/Old.kvxdb: file error: gone');
    const other = screen.getByRole('button', { name: 'Other.kvxdb — /w/Other.kvxdb' });
    expect(other.getAttribute('title')).toBe('/w/Other.kvxdb');
    await userEvent.click(screen.getByRole('button', { name: 'New workspace…' }));
    await heading('Create a workspace');
    await userEvent.click(screen.getByRole('button', { name: 'Back' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Other.kvxdb — /w/Other.kvxdb' }));
    expect(await heading('Create the Administrator')).toBeDefined();
    expect(core.called('open_workspace')[0].args).toEqual({ path: '/w/Other.kvxdb' });
  });

  it('signs in, shows a refused sign-in under the form, and goes back to the workspace card', async () => {
    const core = new FakeCore().withAdmin().install();
    render(<App />);
    await heading('Sign in to My company');
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Username'), 'admin');
    await user.type(screen.getByLabelText('Password'), 'wrong password');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Incorrect username or password.');
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe('admin');

    await user.click(screen.getByRole('button', { name: 'Open another workspace…' }));
    await heading('Open a workspace');
    expect(core.called('close_workspace')).toHaveLength(1);
  });

  it('makes a user with a temporary password choose a new one', async () => {
    const core = new FakeCore().withAdmin({ mustChangePassword: true, password: 'temporary-1' }).install();
    core.sessionId = 1;
    render(<App />);
    await heading('Choose a new password');
    expect(screen.getByText('Your Administrator set a temporary password. Choose your own to continue.')).toBeDefined();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Temporary password'), 'temporary-1');
    await user.type(screen.getByLabelText('New password'), 'my own password');
    await user.type(screen.getByLabelText('Confirm new password'), 'my own passwort');
    await user.click(screen.getByRole('button', { name: 'Change password' }));
    expect((await screen.findByRole('alert')).textContent).toBe('The new passwords do not match.');
    await user.clear(screen.getByLabelText('Confirm new password'));
    await user.type(screen.getByLabelText('Confirm new password'), 'my own password');
    await user.click(screen.getByRole('button', { name: 'Change password' }));
    expect(await screen.findByRole('navigation', { name: 'Modules' })).toBeDefined();
    expect(core.called('change_password')[0].args).toEqual({ current: 'temporary-1', newPassword: 'my own password' });
  });

  it('carries the temporary password typed at sign-in over to the forced change, and refuses an empty one', async () => {
    const core = new FakeCore().withAdmin({ mustChangePassword: true, password: 'temporary-1' }).install();
    render(<App />);
    await heading('Sign in to My company');
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Username'), 'admin');
    await user.type(screen.getByLabelText('Password'), 'temporary-1');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await heading('Choose a new password');
    const temporary = screen.getByLabelText('Temporary password') as HTMLInputElement;
    expect(temporary.value).toBe('temporary-1');

    await user.clear(temporary);
    await user.click(screen.getByRole('button', { name: 'Change password' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Enter your current password.');
    expect(core.called('change_password')).toHaveLength(0);

    await user.type(temporary, 'temporary-1');
    await user.type(screen.getByLabelText('New password'), 'my own password');
    await user.type(screen.getByLabelText('Confirm new password'), 'my own password');
    await user.click(screen.getByRole('button', { name: 'Change password' }));
    expect(await screen.findByRole('navigation', { name: 'Modules' })).toBeDefined();
    expect(core.called('change_password')[0].args).toEqual({ current: 'temporary-1', newPassword: 'my own password' });
  });

  it('locks after the idle time, unlocks with the password, and a keyboard-only unlock starts the clock afresh', async () => {
    vi.useFakeTimers();
    const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    const locked = () => screen.queryByRole('heading', { name: 'Korvata is locked' }) !== null;
    try {
      window.__korvataTest = { idleMs: 60_000, idleTickMs: 1_000 };
      const core = new FakeCore().withAdmin().install();
      core.sessionId = 1;
      render(<App />);
      await tick(0);
      expect(screen.getByRole('navigation', { name: 'Modules' })).toBeDefined();
      await tick(30_000);
      fireEvent.mouseMove(window);
      await tick(45_000);
      expect(locked()).toBe(false);
      await tick(16_000);
      expect(locked()).toBe(true);
      expect(core.called('lock_session')).toHaveLength(1);
      expect(screen.getByText('Locked after 15 minutes without activity. Enter your password to continue, Ada Admin.')).toBeDefined();

      const password = screen.getByLabelText('Password');
      fireEvent.change(password, { target: { value: 'correct horse' } });
      fireEvent.submit(password.closest('form')!);
      await tick(0);
      expect(screen.getByRole('navigation', { name: 'Modules' })).toBeDefined();
      await tick(59_000);
      expect(locked()).toBe(false);
      await tick(2_000);
      expect(locked()).toBe(true);

      fireEvent.click(screen.getByRole('button', { name: 'Sign in as someone else' }));
      await tick(0);
      expect(screen.getByRole('heading', { name: 'Sign in to My company' })).toBeDefined();
      expect(core.called('logout')).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens a handed-over workspace at once without a session, and asks first with one', async () => {
    const core = new FakeCore().withAdmin();
    core.openedFile = '/w/Site.KVXDB';
    core.install();
    render(<App />);
    await waitFor(() => expect(core.called('open_workspace')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();

    core.sessionId = null;
    await userEvent.type(await screen.findByLabelText('Username'), 'admin');
    await userEvent.type(screen.getByLabelText('Password'), 'correct horse');
    await userEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByRole('navigation', { name: 'Modules' });

    core.openedFile = '/w/Next.kvxdb';
    act(() => core.emit('file://opened', null));
    const dialog = await screen.findByRole('dialog', { name: 'Open workspace' });
    expect(dialog.textContent).toContain('Open the workspace Next.kvxdb? The current workspace is saved and closed, and you sign in again.');
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    await heading('Sign in to Workspace');
    expect(core.called('open_workspace').map((c) => c.args.path)).toEqual(['/w/Site.KVXDB', '/w/Next.kvxdb']);
  });

  it('keeps a project file until someone signs in, then opens the project-file dialog', async () => {
    const core = new FakeCore().withAdmin();
    core.openedFile = '/w/Tower.kvx';
    core.install();
    render(<App />);
    await heading('Sign in to My company');
    await userEvent.type(screen.getByLabelText('Username'), 'admin');
    await userEvent.type(screen.getByLabelText('Password'), 'correct horse');
    await userEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    const dialog = await screen.findByRole('dialog', { name: 'Open project file (.kvx)' });
    await waitFor(() => expect(dialog.textContent).toContain('/w/Tower.kvx'));
  });
});
