import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { App } from '../../test/app';
import type { EpsTree, ProjectSummary } from '../../api/projects';
import { FakeCore } from '../../test/fakeCore';

const summary = (id: number, epsNodeId: number, code: string, version = 1): ProjectSummary => ({
  id, uuid: `U${id}`, epsNodeId, code, name: `${code} tower`, client: 'Acme', consultant: '', contractor: '', currency: 'SAR',
  status: 'active', contractType: 'lumpsum', start: null, completion: null, dataDate: null, version, updatedAt: '',
});

function treeOf(projects: ProjectSummary[]): EpsTree {
  return {
    nodes: [
      { id: 1, parentId: null, name: 'Enterprise', sort: 0 },
      { id: 2, parentId: 1, name: 'Region', sort: 0 },
    ],
    projects,
  };
}

async function projectsWindow(setup?: (core: FakeCore, projects: ProjectSummary[]) => void) {
  const core = new FakeCore().withAdmin();
  const projects = [summary(10, 1, 'P1'), summary(11, 2, 'P2')];
  core.answer('get_eps_tree', () => treeOf(projects));
  setup?.(core, projects);
  core.sessionId = 1;
  core.install();
  render(<App />);
  await screen.findByRole('tree', { name: 'Enterprise project structure' });
  return core;
}

const toolbar = () => screen.getByRole('toolbar', { name: 'Projects' });
const grid = () => screen.getByRole('grid', { name: 'Projects' });
const rowOf = (code: string) => within(grid()).getByRole('row', { name: new RegExp(`^${code} `) });

describe('projects window', () => {
  it('shows the tree with direct counts and the projects of the whole subtree', async () => {
    await projectsWindow();
    const items = screen.getAllByRole('treeitem');
    expect(items.map((i) => [i.textContent, i.getAttribute('aria-level'), i.getAttribute('aria-selected')])).toEqual([
      ['Enterprise1', '1', 'true'],
      ['Region1', '2', 'false'],
    ]);
    expect(within(grid()).getAllByRole('row').slice(1).map((r) => r.firstChild?.textContent)).toEqual(['P1', 'P2']);
    expect(within(rowOf('P2')).getAllByRole('gridcell').map((c) => c.textContent).slice(0, 7)).toEqual([
      'P2', 'P2 tower', 'Region', 'Acme', '', 'Lump sum', 'Active',
    ]);
    expect(screen.getByText('2 projects in Enterprise')).toBeDefined();

    await userEvent.click(items[1]);
    expect(within(grid()).getAllByRole('row').slice(1).map((r) => r.firstChild?.textContent)).toEqual(['P2']);
  });

  it('selects several rows with Ctrl and opens them together', async () => {
    await projectsWindow();
    const user = userEvent.setup();
    await user.click(rowOf('P1'));
    expect(within(toolbar()).getByRole('button', { name: 'Edit' }).hasAttribute('disabled')).toBe(false);
    await user.keyboard('{Control>}');
    await user.click(rowOf('P2'));
    await user.keyboard('{/Control}');
    for (const name of ['Edit', 'Members…', 'Delete']) {
      expect(within(toolbar()).getByRole('button', { name }).hasAttribute('disabled'), name).toBe(true);
    }
    await user.click(within(toolbar()).getByRole('button', { name: 'Open 2 projects together' }));
    expect(screen.getByText('2 projects (consolidated, read-only)')).toBeDefined();
    await user.dblClick(within(rowOf('P2')).getByText('P2 tower'));
    expect(screen.getByText('P2 — P2 tower')).toBeDefined();
  });

  it('on a conflict offers to keep the typed values and saves them over the newer copy', async () => {
    const core = await projectsWindow((c) => {
      c.answer('update_project', (a) => {
        if (a.version === 1) throw { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 2 };
        return { ...summary(10, 1, 'P1', 3), name: (a.input as { name: string }).name };
      });
      c.answer('get_project', () => summary(10, 1, 'P1', 2));
    });
    await userEvent.click(rowOf('P1'));
    await userEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const dialog = screen.getByRole('dialog', { name: 'Project preferences' });
    const name = within(dialog).getByLabelText('Project name');
    await userEvent.clear(name);
    await userEvent.type(name, 'Renamed');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Someone saved a newer copy of this project.');
    expect(within(dialog).queryByRole('button', { name: 'Save' })).toBeNull();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Keep my changes' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const updates = core.called('update_project');
    expect(updates.map((u) => u.args.version)).toEqual([1, 2]);
    expect((updates[1].args.input as { name: string }).name).toBe('Renamed');
  });

  it('creates a project under the selected node with the workspace currency', async () => {
    const core = await projectsWindow((c, projects) => {
      c.answer('create_project', (a) => {
        const made = { ...summary(12, 2, 'P3'), ...(a.input as object) } as ProjectSummary;
        projects.push(made);
        return made;
      });
    });
    await userEvent.click(screen.getAllByRole('treeitem')[1]);
    await userEvent.click(within(toolbar()).getByRole('button', { name: 'New project' }));
    const dialog = screen.getByRole('dialog', { name: 'New project' });
    expect(document.activeElement).toBe(within(dialog).getByLabelText('Project code'));
    await userEvent.type(within(dialog).getByLabelText('Project code'), 'P3');
    await userEvent.type(within(dialog).getByLabelText('Project name'), 'Third');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Create project' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.called('create_project')[0].args.input).toEqual({
      epsNodeId: 2, code: 'P3', name: 'Third', client: '', consultant: '', contractor: '', currency: 'SAR', status: 'active',
      contractType: 'remeasured', start: null, completion: null,
    });
    expect(await within(grid()).findByText('Third')).toBeDefined();
  });

  it('offers only reading to a user who may not write', async () => {
    await projectsWindow((c) => {
      c.users[0].roles = ['site'];
    });
    expect(within(toolbar()).queryByRole('button', { name: 'New project' })).toBeNull();
    expect(screen.queryByRole('toolbar', { name: 'EPS nodes' })).toBeNull();
    expect(screen.getByText(/Read-only: your access profile or edition does not allow changes here\./)).toBeDefined();
    expect(within(grid()).getAllByRole('row').length).toBe(3);
    await userEvent.click(rowOf('P1'));
    await userEvent.click(screen.getByRole('button', { name: 'Details' }));
    const dialog = screen.getByRole('dialog', { name: 'Project' });
    expect(within(dialog).getByLabelText('Project code').matches(':disabled')).toBe(true);
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
  });
});
