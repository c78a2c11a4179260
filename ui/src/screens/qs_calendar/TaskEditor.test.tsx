import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { newTaskForm } from './logic';
import { TaskEditor } from './TaskEditor';

const types = () => within(screen.getByLabelText('Type')).getAllByRole('option').map((o) => [(o as HTMLOptionElement).value, o.textContent]);
const editor = (type: string) =>
  render(<TaskEditor initial={{ ...newTaskForm('2026-02-10'), type }} users={[]} error="" onCancel={() => undefined} onSave={async () => undefined} onDelete={async () => undefined} />);

describe('the QS task editor', () => {
  it('offers the task types by their labels', () => {
    editor('task');
    expect(types()).toEqual([
      ['task', 'Task'], ['meeting', 'Meeting'], ['submission', 'Submission'], ['payment', 'Payment'], ['other', 'Other'],
    ]);
    expect((screen.getByLabelText('Type') as HTMLSelectElement).value).toBe('task');
  });

  it('keeps a stored type it does not list, shown as it is', () => {
    editor('site visit');
    expect(types().at(-1)).toEqual(['site visit', 'site visit']);
    expect((screen.getByLabelText('Type') as HTMLSelectElement).value).toBe('site visit');
  });
});
