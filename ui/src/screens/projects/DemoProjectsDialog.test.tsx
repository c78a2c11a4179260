import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { onCommand } from '../../api/bus';
import { FakeCore } from '../../test/fakeCore';
import { DemoProjectsDialog } from './DemoProjectsDialog';

describe('demo projects dialog', () => {
  it('keeps a refusal in the dialog, then reports the projects added and refreshes the data', async () => {
    const core = new FakeCore();
    let refusals = 1;
    core.answer('add_demo_projects', () => {
      if (refusals-- > 0) throw { kind: 'invalid', message: 'The demo projects are already in this workspace.' };
      return [7, 8, 9];
    });
    core.install();
    const commands: string[] = [];
    const stop = onCommand((name) => commands.push(name));
    render(<DemoProjectsDialog onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'Add the demo projects' });

    await userEvent.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(await within(dialog).findByText('The demo projects are already in this workspace.')).toBeDefined();
    expect(commands).toEqual([]);

    await userEvent.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect((await within(dialog).findByRole('status')).textContent).toBe('The three demo projects were added to the projects tree.');
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
    expect(commands).toEqual(['refresh']);
    stop();
  });
});
