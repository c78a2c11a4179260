// Commands that need the user's word before they go on answer an invalid
// error whose message begins "CONFIRM:"; the rest is the question. A yes
// repeats the same call with confirm true.
import { askYesNo } from '../components/YesNo';
import type { CommandResult } from './client';
import type { CommandError } from './types';

const PREFIX = 'CONFIRM:';

/** The question a refusal puts to the user, trimmed; null for an ordinary refusal. */
export function confirmQuestion(error: CommandError): string | null {
  if (error.kind !== 'invalid' || !error.message.startsWith(PREFIX)) return null;
  return error.message.slice(PREFIX.length).trim();
}

/**
 * Runs `call(false)`; when it answers a question, asks it and on a yes answers
 * `call(true)`. Null when the user said no: nothing more was sent.
 */
export async function callConfirming<T>(
  call: (confirm: boolean) => Promise<CommandResult<T>>,
  ask: (question: string) => Promise<boolean> = askYesNo,
): Promise<CommandResult<T> | null> {
  const first = await call(false);
  if (first.status === 'ok') return first;
  const question = confirmQuestion(first.error);
  if (question === null) return first;
  if (!(await ask(question))) return null;
  return call(true);
}
