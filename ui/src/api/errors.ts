import { isCommandError } from './types';

/** The text to show for any caught failure: a thrown error's or a CommandError's message, else the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isCommandError(error)) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}
