import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, onTestFinished } from 'vitest';
import { App } from '../test/app';
import { screens } from '../screens/registry';
import { FakeCore } from '../test/fakeCore';
import { LAST_CHECK_KEY } from './updates';

async function signedIn(setup?: (core: FakeCore) => void) {
  const core = new FakeCore().withAdmin();
  setup?.(core);
  core.sessionId = 1;
  core.install();
  render(<App />);
  await screen.findByRole('navigation', { name: 'Modules' });
  return core;
}

const windowTitle = () => screen.getByRole('heading', { level: 1 }).textContent;

async function runLine(text: string) {
  const input = screen.getByLabelText('Command');
  await userEvent.type(input, `${text}{Enter}`);
}

describe('the frame', () => {
  it('groups the modules the user may see by stage, with the later ones marked', async () => {
    await signedIn();
    const nav = screen.getByRole('navigation', { name: 'Modules' });
    expect(within(nav).getAllByRole('heading').map((h) => h.textContent)).toEqual(['1 · Set up', '7 · Control & analyse', '8 · Assist & admin']);
    expect(within(nav).getByRole('button', { name: 'User guide & workflow' }).getAttribute('title')).toBe('User guide & workflow — in a later update (GUIDE)');
    expect(within(nav).getByRole('button', { name: 'Projects (EPS)' }).getAttribute('aria-current')).toBe('page');
    expect(windowTitle()).toBe('Projects (EPS)');
  });

  it('hides what a site engineer may not see and says so when reached anyway', async () => {
    await signedIn((core) => {
      core.users[0].roles = ['site'];
    });
    const nav = screen.getByRole('navigation', { name: 'Modules' });
    expect(within(nav).getAllByRole('heading').map((h) => h.textContent)).toEqual(['1 · Set up', '8 · Assist & admin']);
    expect(screen.queryByRole('button', { name: 'Users' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'New project' })).toBeNull();
    await runLine('users');
    expect(screen.getByText('No access to Users & access profiles')).toBeDefined();

    await userEvent.click(screen.getByRole('menuitem', { name: 'Admin' }));
    // The menu greys the window and says why.
    const entry = screen.getByRole('menuitem', { name: 'Users and access profiles' });
    expect(entry.getAttribute('aria-disabled')).toBe('true');
    expect(entry.getAttribute('title')).toBe('Your access profile does not include Users & access profiles.');
  });

  it('hides "New project" from a viewer whose profile grants write', async () => {
    await signedIn((core) => {
      core.users[0].edition = 'viewer';
    });
    expect(screen.getByRole('button', { name: 'Users' })).toBeDefined();
    expect(screen.queryByRole('button', { name: 'New project' })).toBeNull();
    expect(screen.getByText('Ada Admin · Viewer edition')).toBeDefined();
  });

  it('runs the command line: aliases, titles, keywords and unknown text', async () => {
    // The dashboard stands for a window whose screen is not there.
    const dashboard = screens.dashboard;
    screens.dashboard = undefined;
    onTestFinished(() => {
      screens.dashboard = dashboard;
    });
    await signedIn();
    await runLine('USERS');
    expect(windowTitle()).toBe('Users & access profiles');
    await runLine('dash');
    expect(windowTitle()).toBe('Cost dashboard');
    expect(screen.getByText(/This window arrives in a later update of Korvata\./)).toBeDefined();
    await runLine('XYZ');
    expect(screen.getByRole('status', { name: '' }).textContent).toBe('Unknown command: XYZ');
    expect((screen.getByLabelText('Command') as HTMLInputElement).value).toBe('');
    // The answer stays with its window: the next one comes up without it.
    await userEvent.click(within(screen.getByRole('navigation', { name: 'Modules' })).getByRole('button', { name: 'Projects (EPS)' }));
    expect(windowTitle()).toBe('Projects (EPS)');
    expect(screen.getByRole('status', { name: '' }).textContent).toBe('');
    // No suggestion list of the web view's own stands between the field and its first Enter.
    expect(screen.getByLabelText('Command').getAttribute('list')).toBeNull();
    await runLine('help');
    expect(await screen.findByRole('dialog', { name: 'Command reference' })).toBeDefined();
    expect(screen.getByText('User guide & workflow (later update)')).toBeDefined();
  });

  it('tells a project window without a project where to open one', async () => {
    await signedIn();
    await runLine('CODES');
    expect(screen.getByText('Open a project from Projects (EPS) first.')).toBeDefined();
  });

  it('brings the command line back with Ctrl+K, and Escape clears it', async () => {
    const core = await signedIn();
    await userEvent.click(screen.getByRole('menuitem', { name: 'View' }));
    await userEvent.click(screen.getByRole('menuitem', { name: /^Command line/ }));
    expect(screen.queryByLabelText('Command')).toBeNull();
    expect(JSON.parse(core.settings.get('1:ui.prefs')!)).toEqual({ iconsOnly: false, detailsPane: true, commandLine: false, detailsFolded: true });

    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const input = await screen.findByLabelText('Command');
    await waitFor(() => expect(document.activeElement).toBe(input));
    await userEvent.type(input, 'pro{Escape}');
    expect((input as HTMLInputElement).value).toBe('');
    expect(document.activeElement).not.toBe(input);
  });

  it('greys the entries of later updates and notes it', async () => {
    await signedIn();
    await userEvent.click(screen.getByRole('menuitem', { name: 'Edit' }));
    const menu = screen.getByRole('menu', { name: 'Edit' });
    expect(within(menu).getByRole('menuitem', { name: 'Paste' }).getAttribute('aria-disabled')).toBe('true');
    expect(screen.getByText('Greyed items arrive in later updates.')).toBeDefined();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens About from the Help menu by keyboard', async () => {
    await signedIn();
    screen.getByRole('menuitem', { name: 'Help' }).focus();
    await userEvent.keyboard('{ArrowDown}');
    await userEvent.keyboard('{End}{Enter}');
    const about = await screen.findByRole('dialog', { name: 'About Korvata' });
    expect(within(about).getByText('Korvata 0.5.0')).toBeDefined();
    expect(within(about).getByText('Quantity surveying and commercial cost control')).toBeDefined();
  });

  it('unfolds the details pane from a tab and keeps the choice with the preferences', async () => {
    const core = await signedIn();
    const details = screen.getByRole('region', { name: 'Details' });
    expect(within(details).queryByText('Select a project to see its details.')).toBeNull();
    await userEvent.click(within(details).getByRole('tab', { name: 'General' }));
    expect(within(details).getByText('Select a project to see its details.')).toBeDefined();
    expect(JSON.parse(core.settings.get('1:ui.prefs')!).detailsFolded).toBe(false);
    await userEvent.click(within(details).getByRole('button', { name: 'Hide details ▾' }));
    expect(within(details).queryByText('Select a project to see its details.')).toBeNull();
    expect(JSON.parse(core.settings.get('1:ui.prefs')!).detailsFolded).toBe(true);
  });

  it('loads the stored preferences of the user', async () => {
    await signedIn((core) => core.settings.set('1:ui.prefs', '{"iconsOnly":true,"detailsPane":false}'));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Details' })).toBeNull());
    expect(screen.queryByText('Projects (EPS)', { selector: '.nav-module-title' })).toBeNull();
  });
});

describe('the update check', () => {
  it('checks silently once a week and stores the time of a successful check', async () => {
    const before = Date.now();
    await signedIn();
    await waitFor(() => expect(Number(localStorage.getItem(LAST_CHECK_KEY))).toBeGreaterThanOrEqual(before));
    expect(screen.queryByText('You have the latest version of Korvata.')).toBeNull();
  });

  it('skips the silent check within the week and offers the manual one', async () => {
    localStorage.setItem(LAST_CHECK_KEY, String(Date.now() - 1000));
    const core = await signedIn();
    core.update = null;
    await userEvent.click(screen.getByRole('menuitem', { name: 'Help' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Check for updates' }));
    expect(await screen.findByText('You have the latest version of Korvata.')).toBeDefined();
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByText('You have the latest version of Korvata.')).toBeNull();
  });

  it('offers a newer version and installs it with progress, then restarts', async () => {
    const core = await signedIn((c) => {
      c.update = { version: '0.6.0', date: '2026-02-01', notes: 'Faster sign-in.' };
      c.installEvents = [
        { event: 'Started', contentLength: 200 },
        { event: 'Progress', chunkLength: 150 },
      ];
    });
    const banner = await screen.findByText((_, el) => el?.textContent === 'Korvata 0.6.0 is available. Faster sign-in.');
    expect(within(banner).getByText('0.6.0').tagName).toBe('STRONG');
    let release!: () => void;
    core.answer('app_info', () => new Promise((done) => (release = () => done({ version: '0.6.0' }))));
    await userEvent.click(screen.getByRole('button', { name: 'Install and restart' }));
    expect(await screen.findByText('Downloading update — 75%')).toBeDefined();
    await waitFor(() => expect(core.restarted).toBe(1));
    act(() => release?.());
  });

  it('shows a refused install as an error', async () => {
    await signedIn((c) => {
      c.update = { version: '0.6.0', date: '', notes: '' };
      c.installError = "The update's signature is not valid. Nothing was installed.";
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Install and restart' }));
    expect(await screen.findByText("Could not check for updates: The update's signature is not valid. Nothing was installed.")).toBeDefined();
  });
});
