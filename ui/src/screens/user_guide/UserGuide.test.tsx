import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { GUIDE, searchGuide } from './guide';
import { UserGuide } from './UserGuide';

describe('user guide', () => {
  it.each([
    ['', GUIDE.length],
    ['BACKUP', 1],
    ['core for every action', 1],
    ['no such words anywhere', 0],
    ['Tools → Ask AI → AI assistant settings', 1],
  ])('search %j finds %d sections', (text, count) => {
    expect(searchGuide(GUIDE, text)).toHaveLength(count);
  });

  it('lists matching sections and keeps the shown one while searching', async () => {
    render(<UserGuide />);
    expect(screen.getByRole('heading', { name: 'Workflow — the eight stages' })).toBeDefined();
    expect(within(screen.getByRole('article')).getAllByRole('listitem')).toHaveLength(8);
    await userEvent.type(screen.getByPlaceholderText('Search the guide'), 'BACKUP');
    const list = screen.getByRole('list', { name: 'Guide sections' });
    expect(within(list).getAllByRole('button').map((b) => b.textContent)).toEqual(['8 · Files, backups and sharing']);
    expect(screen.getByRole('heading', { name: 'Workflow — the eight stages' })).toBeDefined();
    await userEvent.click(within(list).getByRole('button'));
    expect(screen.getByRole('heading', { name: '8 · Files, backups and sharing' })).toBeDefined();
  });
});
