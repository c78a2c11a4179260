import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { App } from '../../test/app';
import { FakeCore } from '../../test/fakeCore';
import { startingRole } from './checklist';

async function checklist(userId: number, roles: string[]) {
  const core = new FakeCore().withAdmin({ id: userId, roles });
  core.sessionId = userId;
  core.install();
  const view = render(<App />);
  await userEvent.click(await screen.findByRole('button', { name: 'Role task checklist' }));
  return view;
}

describe('role checklist', () => {
  it.each([
    [['site', 'admin'], 'site'],
    [['ghost', 'cost'], 'cost'],
    [['ghost'], 'commercial'],
    [[], 'commercial'],
  ])('starts at %j → %s', (roles, role) => {
    expect(startingRole(roles)).toBe(role);
  });

  it('keeps ticks per user and role, and clears only the shown role', async () => {
    const view = await checklist(4, ['admin']);
    expect((screen.getByLabelText('Role') as HTMLSelectElement).value).toBe('admin');
    const tick = screen.getByLabelText(/Check for updates/);
    await userEvent.click(tick);
    expect(JSON.parse(localStorage.getItem('korvata.checklist.4')!)).toEqual({ 'admin:Check for updates': true });
    expect(within(tick.closest('li')!).getByText('monthly · Help → Check for updates')).toBeDefined();

    await userEvent.selectOptions(screen.getByLabelText('Role'), 'Subcontract QS');
    await userEvent.click(screen.getByLabelText(/Certify subcontractor applications/));
    await userEvent.click(screen.getByRole('button', { name: 'Clear ticks' }));
    expect(JSON.parse(localStorage.getItem('korvata.checklist.4')!)).toEqual({ 'admin:Check for updates': true });
    view.unmount();

    await checklist(5, ['admin']);
    expect((screen.getByLabelText(/Check for updates/) as HTMLInputElement).checked).toBe(false);
  });
});
