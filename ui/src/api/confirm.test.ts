// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { CommandResult } from './client';
import { callConfirming } from './confirm';
import type { CommandError } from './types';

const ok: CommandResult<null> = { status: 'ok', data: null };
const err = (error: CommandError): CommandResult<null> => ({ status: 'error', error });
const question = err({ kind: 'invalid', message: 'CONFIRM:  Claim it anyway?  ' });

describe('commands that ask before they go on', () => {
  it.each([
    ['an answer', ok, true, 0, ok],
    ['an ordinary refusal', err({ kind: 'invalid', message: 'Milestone number is required.' }), true, 0, err({ kind: 'invalid', message: 'Milestone number is required.' })],
    ['a question in another kind of error', err({ kind: 'forbidden', message: 'CONFIRM: x' }), true, 0, err({ kind: 'forbidden', message: 'CONFIRM: x' })],
    ['a question answered yes', question, true, 1, ok],
    ['a question answered no', question, false, 1, null],
  ] as const)('%s', async (_, first, yes, asked, outcome) => {
    const confirms: boolean[] = [];
    const call = vi.fn(async (confirm: boolean) => {
      confirms.push(confirm);
      return confirm ? ok : first;
    });
    const ask = vi.fn(async () => yes);
    expect(await callConfirming(call, ask)).toEqual(outcome);
    expect(ask).toHaveBeenCalledTimes(asked);
    if (asked) expect(ask).toHaveBeenCalledWith('Claim it anyway?');
    expect(confirms).toEqual(asked && yes ? [false, true] : [false]);
  });
});
