import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { setTransport } from './api/bridge';
import type { ModuleCatalogue } from './api/types';

const catalogue: ModuleCatalogue = {
  stages: [
    { no: 1, title: 'Set up' },
    { no: 2, title: 'Pre-contract' },
  ],
  modules: [
    { key: 'projects', title: 'Projects (EPS)', stage: 1, alias: 'PROJ', available: true, needsProject: false },
    { key: 'tender', title: 'Tender estimate & adjudication', stage: 2, alias: 'TENDER', available: false, needsProject: true },
    { key: 'codes', title: 'Codes, resources & baselines', stage: 1, alias: 'CODES', available: true, needsProject: true },
  ],
};

function useCommands(answer: (cmd: string) => Promise<unknown>) {
  setTransport({
    invoke: vi.fn(answer),
    listen: () => () => {},
    dialog: async () => null,
    openUrl: async () => {},
  });
}

describe('App', () => {
  it('shows the versions and the windows under their stages, in catalogue order', async () => {
    useCommands(async (cmd) =>
      cmd === 'app_info' ? { version: '0.5.0', sqliteVersion: '3.46.1' } : catalogue,
    );
    render(<App />);
    expect(screen.getByRole('heading', { name: 'Korvata', level: 1 })).toBeDefined();
    expect(await screen.findByText('Version 0.5.0')).toBeDefined();
    expect(screen.getByText('SQLite 3.46.1')).toBeDefined();

    const setUp = screen.getByRole('region', { name: 'Set up' });
    expect(within(setUp).getAllByRole('listitem').map((li) => li.firstChild?.textContent)).toEqual([
      'Projects (EPS)',
      'Codes, resources & baselines',
    ]);
    const pre = screen.getByRole('region', { name: 'Pre-contract' });
    expect(within(pre).getByText('In a later update')).toBeDefined();
  });

  it('shows the failure text when the catalogue cannot be loaded', async () => {
    useCommands(async (cmd) => (cmd === 'app_info' ? { version: '0.5.0', sqliteVersion: '3' } : Promise.reject('Forbidden')));
    render(<App />);
    expect((await screen.findByRole('alert')).textContent).toBe('Forbidden');
  });
});
