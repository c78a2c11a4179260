import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { FolderListing } from '../api/http';
import type { DialogOptions } from '../api/types';
import { PathChooser } from './PathChooser';

// A small folder tree as the loopback server would list it.
const tree: Record<string, FolderListing> = {
  '/home/q': {
    path: '/home/q',
    parent: '/home',
    entries: [
      { name: 'notes.txt', dir: false },
      { name: 'Projects', dir: true },
      { name: 'Main.KVXDB', dir: false },
      { name: 'old.kvxdb', dir: false },
    ],
  },
  '/home/q/Projects': { path: '/home/q/Projects', parent: '/home/q', entries: [{ name: 'tower.kvx', dir: false }] },
  '/home': { path: '/home', parent: '/', entries: [{ name: 'q', dir: true }] },
};

const list = vi.fn(async (path: string | null) => {
  const listing = tree[path ?? '/home/q'];
  if (!listing) throw 'No such folder.';
  return listing;
});

const workspaceFilter = { filters: [{ name: 'Korvata workspace', extensions: ['kvxdb'] }] };

function show(kind: 'open' | 'save', options: DialogOptions = {}) {
  const onDone = vi.fn();
  render(<PathChooser kind={kind} options={options} list={list} onDone={onDone} />);
  return onDone;
}

const fileButtons = () =>
  screen
    .queryAllByRole('button')
    .filter((b) => b.classList.contains('entry-file'))
    .map((b) => b.querySelector('.entry-name')?.textContent);
const nameField = () => screen.getByLabelText('File name') as HTMLInputElement;

describe('PathChooser', () => {
  it('starts at home and shows folders and the files of the chosen type', async () => {
    show('open', workspaceFilter);
    await screen.findByRole('button', { name: 'Projects' });
    expect(list).toHaveBeenLastCalledWith(null);
    expect(fileButtons()).toEqual(['Main.KVXDB', 'old.kvxdb']);

    fireEvent.change(screen.getByLabelText('File type'), { target: { value: '1' } });
    expect(fileButtons()).toEqual(['Main.KVXDB', 'notes.txt', 'old.kvxdb']);
  });

  it('starts in the folder of a default file path with its name filled in', async () => {
    const onDone = show('save', { defaultPath: '/home/q/Projects/Default.kvxdb' });
    await screen.findByRole('button', { name: 'tower.kvx' });
    expect(nameField().value).toBe('Default.kvxdb');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onDone).toHaveBeenCalledWith('/home/q/Projects/Default.kvxdb');
  });

  it.each([
    ['a bare file name', 'P-100 BOQ.xlsx', [null]],
    ['a path to a file of the filter', '/home/q/Projects/P-100 BOQ.xlsx', ['/home/q/Projects']],
  ])('lists only folders for %s', async (_, defaultPath, listed) => {
    list.mockClear();
    show('save', { defaultPath, filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] });
    await screen.findByRole('button', { name: 'Up one folder' });
    expect(nameField().value).toBe('P-100 BOQ.xlsx');
    expect(list.mock.calls.map((c) => c[0])).toEqual(listed);
  });

  it('enters folders by click, goes up, and goes to a typed folder', async () => {
    show('open');
    fireEvent.click(await screen.findByRole('button', { name: 'Projects' }));
    await screen.findByRole('button', { name: 'tower.kvx' });
    expect(screen.getByLabelText('Folder')).toHaveProperty('value', '/home/q/Projects');

    fireEvent.click(screen.getByRole('button', { name: 'Up one folder' }));
    await screen.findByRole('button', { name: 'notes.txt' });

    fireEvent.change(screen.getByLabelText('Folder'), { target: { value: '/home' } });
    fireEvent.click(screen.getByRole('button', { name: 'Go' }));
    await screen.findByRole('button', { name: 'q' });

    fireEvent.change(screen.getByLabelText('Folder'), { target: { value: '/nowhere' } });
    fireEvent.click(screen.getByRole('button', { name: 'Go' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No such folder.');
  });

  it.each([
    ['a clicked file', 'open', () => fireEvent.click(screen.getByRole('button', { name: 'old.kvxdb' })), '/home/q/old.kvxdb'],
    ['a double-clicked file', 'open', () => fireEvent.doubleClick(screen.getByRole('button', { name: 'old.kvxdb' })), '/home/q/old.kvxdb'],
    ['a typed name', 'save', () => fireEvent.change(nameField(), { target: { value: 'New.kvxdb' } }), '/home/q/New.kvxdb'],
    ['a typed full path', 'save', () => fireEvent.change(nameField(), { target: { value: '/tmp/x.kvxdb' } }), '/tmp/x.kvxdb'],
  ] as const)('returns %s', async (_name, kind, act, expected) => {
    const onDone = show(kind, workspaceFilter);
    await screen.findByRole('button', { name: 'Projects' });
    expect(screen.getByRole('button', { name: kind === 'open' ? 'Open' : 'Save' })).toHaveProperty('disabled', true);
    act();
    if (!onDone.mock.calls.length) fireEvent.click(screen.getByRole('button', { name: kind === 'open' ? 'Open' : 'Save' }));
    expect(onDone.mock.calls).toEqual([[expected]]);
  });

  it('returns null on Cancel and on Escape', async () => {
    const onCancel = show('open');
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledWith(null);

    const onEscape = show('save');
    await waitFor(() => expect(screen.getAllByRole('dialog')).toHaveLength(2));
    fireEvent.keyDown(screen.getAllByLabelText('File name')[1], { key: 'Escape' });
    expect(onEscape).toHaveBeenCalledWith(null);
  });
});
