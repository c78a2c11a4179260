import { describe, expect, it, vi } from 'vitest';
import type { CommandResult } from '../api/client';
import { aiCall } from './aiCall';

const ok = <T,>(data: T): CommandResult<T> => ({ status: 'ok', data });
const refused = (message: string): CommandResult<never> => ({ status: 'error', error: { kind: 'invalid', message } });
const CONSENT = refused('CONSENT: Confirm what is sent to the AI assistant before the first request.');

describe('aiCall', () => {
  it.each([
    { name: 'an answer passes', replies: [ok('a')], agree: true, result: ok('a'), sends: 1, asks: 0 },
    { name: 'another refusal passes', replies: [refused('No API key is stored.')], agree: true, result: refused('No API key is stored.'), sends: 1, asks: 0 },
    { name: 'agreement sends once more', replies: [CONSENT, ok('b')], agree: true, result: ok('b'), sends: 2, asks: 1 },
    { name: 'a second consent refusal is not sent a third time', replies: [CONSENT, CONSENT], agree: true, result: CONSENT, sends: 2, asks: 1 },
    { name: 'cancel sends nothing more', replies: [CONSENT], agree: false, result: null, sends: 1, asks: 1 },
  ])('$name', async ({ replies, agree, result, sends, asks }) => {
    const send = vi.fn<() => Promise<CommandResult<string>>>();
    for (const reply of replies) send.mockResolvedValueOnce(reply);
    const ask = vi.fn(async () => agree);
    const accept = vi.fn(async () => ok(null));
    expect(await aiCall(send, { ask, accept })).toEqual(result);
    expect(send).toHaveBeenCalledTimes(sends);
    expect(ask).toHaveBeenCalledTimes(asks);
    expect(accept).toHaveBeenCalledTimes(agree ? asks : 0);
  });

  it('a failed consent write is the answer and the call is not repeated', async () => {
    const send = vi.fn(async () => CONSENT);
    const failed = refused('database is locked');
    expect(await aiCall(send, { ask: async () => true, accept: async () => failed })).toEqual(failed);
    expect(send).toHaveBeenCalledTimes(1);
  });
});
