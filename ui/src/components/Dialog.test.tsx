import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { askYesNo } from './YesNo';

const cancel = (
  <button type="button" className="btn">
    Cancel
  </button>
);

describe('Dialog starting focus', () => {
  const cases: { name: string; body?: ReactNode; actions: ReactNode; focused: string }[] = [
    {
      name: 'a confirmation: the confirming button, so Enter confirms',
      actions: (
        <>
          {cancel}
          <button type="button" className="btn btn-primary">
            Add
          </button>
        </>
      ),
      focused: 'Add',
    },
    {
      name: 'a destructive confirmation: Cancel',
      actions: (
        <>
          {cancel}
          <button type="button" className="btn btn-danger">
            Delete
          </button>
        </>
      ),
      focused: 'Cancel',
    },
    {
      name: 'a form: its first field',
      body: <input aria-label="Name" />,
      actions: (
        <>
          {cancel}
          <button type="button" className="btn btn-primary">
            Save
          </button>
        </>
      ),
      focused: 'Name',
    },
    {
      name: 'a confirming button that is disabled: the first button',
      actions: (
        <>
          {cancel}
          <button type="button" className="btn btn-primary" disabled>
            Import
          </button>
        </>
      ),
      focused: 'Cancel',
    },
    {
      name: 'a marked element before anything else',
      actions: (
        <>
          <button type="button" className="btn" data-autofocus>
            Later
          </button>
          <button type="button" className="btn btn-primary">
            Now
          </button>
        </>
      ),
      focused: 'Later',
    },
  ];
  it.each(cases)('$name', ({ body, actions, focused }) => {
    render(
      <Dialog title="T" onClose={() => {}} actions={actions}>
        {body ?? <p>Go on?</p>}
      </Dialog>,
    );
    const target = screen.queryByRole('button', { name: focused }) ?? screen.getByRole('textbox', { name: focused });
    expect(document.activeElement).toBe(target);
  });

  it('answers a question yes on Enter, and no on Escape', async () => {
    const yes = askYesNo('Claim it anyway?');
    const button = await screen.findByRole('button', { name: 'Yes' });
    // The question is drawn by a root of its own, outside the test's act():
    // its focus comes with the effects after the button is on the page.
    await waitFor(() => expect(document.activeElement).toBe(button));
    fireEvent.click(document.activeElement as HTMLElement); // Enter on a focused button clicks it
    await expect(yes).resolves.toBe(true);

    const no = askYesNo('Claim it anyway?');
    fireEvent.keyDown(await screen.findByRole('dialog', { name: 'Confirm' }), { key: 'Escape' });
    await expect(no).resolves.toBe(false);
  });

  it('closes on Escape', () => {
    const onClose = vi.fn();
    render(
      <Dialog title="T" onClose={onClose} actions={cancel}>
        <p>x</p>
      </Dialog>,
    );
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('closes the topmost dialog alone on Escape when the focus is lost to the page', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const { rerender } = render(
      <Dialog title="Outer" onClose={outer}>
        <p>x</p>
      </Dialog>,
    );
    // A second dialog opened from the first.
    rerender(
      <Dialog title="Outer" onClose={outer}>
        <Dialog title="Inner" onClose={inner}>
          <p>x</p>
        </Dialog>
      </Dialog>,
    );
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([1, 0]);
    // Inside a dialog its own handler closes it, once.
    fireEvent.keyDown(screen.getByRole('dialog', { name: 'Inner' }), { key: 'Escape' });
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([2, 0]);
    rerender(
      <Dialog title="Outer" onClose={outer}>
        <p>x</p>
      </Dialog>,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([2, 1]);
  });

  it('gives the focus back to the dialog when its focused button goes away', () => {
    const { rerender } = render(
      <Dialog title="T" onClose={vi.fn()} actions={<button key="add" type="button" className="btn btn-primary">Add</button>}>
        <p>x</p>
      </Dialog>,
    );
    expect(document.activeElement?.textContent).toBe('Add');
    rerender(
      <Dialog title="T" onClose={vi.fn()} actions={<button key="close" type="button" className="btn btn-primary">Close</button>}>
        <p>x</p>
      </Dialog>,
    );
    expect(document.activeElement?.textContent).toBe('Close');
  });
});
