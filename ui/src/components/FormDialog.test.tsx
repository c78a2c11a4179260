import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { FormDialog } from './FormDialog';

function deferred() {
  let settle: (fail?: Error) => void = () => {};
  const promise = new Promise<void>((resolve, reject) => {
    settle = (fail) => (fail ? reject(fail) : resolve());
  });
  return { promise, settle };
}

describe('the form dialog', () => {
  it('keeps its main button busy while the call runs, and runs it once however often it is asked', async () => {
    const call = deferred();
    const onConfirm = vi.fn(() => call.promise);
    render(
      <FormDialog title="Edit" onClose={() => {}} onConfirm={onConfirm}>
        {(submit) => (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <input aria-label="Name" />
          </form>
        )}
      </FormDialog>,
    );
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    fireEvent.click(save);
    await waitFor(() => expect(save.disabled).toBe(true));
    expect(save.getAttribute('aria-busy')).toBe('true');
    fireEvent.submit(screen.getByLabelText('Name').closest('form')!);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await act(async () => call.settle());
    expect(save.disabled).toBe(false);
  });

  it('shows a failure its call did not show, and the form stays open', async () => {
    const onClose = vi.fn();
    render(
      <FormDialog title="Edit" onClose={onClose} confirm="Record" onConfirm={() => Promise.reject(new Error('The disk is full.'))}>
        <p>Body</p>
      </FormDialog>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Record' }));
    expect((await screen.findByRole('alert')).textContent).toBe('The disk is full.');
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ['a read-only form', { readOnly: true }, ['Close']],
    ['a deletion', { danger: 'btn-danger', confirm: 'Delete' }, ['Cancel', 'Delete']],
    ['with a button of its own', { extra: <button type="button">Remove</button> }, ['Remove', 'Cancel', 'Save']],
  ])('offers the buttons of %s', (_name, props, buttons) => {
    render(
      <FormDialog title="Edit" onClose={() => {}} onConfirm={() => Promise.resolve()} {...props}>
        <p>Body</p>
      </FormDialog>,
    );
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });
});
