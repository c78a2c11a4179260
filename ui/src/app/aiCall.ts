// Every call to the AI assistant goes through aiCall: a refusal for want of
// consent shows what is sent; on agreement the consent is recorded and the
// same call is sent once more.
import type { CommandResult } from '../api/client';
import { api } from '../api/generated/api';
import type { CommandError } from '../api/types';
import { askAiConsent } from '../components/AiConsentDialog';

const CONSENT = 'CONSENT:';

/** Whether a refusal asks for the user's consent before the first request. */
export function needsConsent(error: CommandError): boolean {
  return error.message.startsWith(CONSENT);
}

export interface AiCallDeps {
  ask: () => Promise<boolean>;
  accept: () => Promise<CommandResult<null>>;
}

const defaults: AiCallDeps = { ask: askAiConsent, accept: () => api.acceptAiConsent() };

/**
 * Runs `send`; when it is refused for want of consent, asks for it and, on
 * agreement, records it and sends once more (never a third time). Null when
 * the user cancelled: nothing was sent after the refusal.
 */
export async function aiCall<T>(send: () => Promise<CommandResult<T>>, deps: AiCallDeps = defaults): Promise<CommandResult<T> | null> {
  const first = await send();
  if (first.status === 'ok' || !needsConsent(first.error)) return first;
  if (!(await deps.ask())) return null;
  const accepted = await deps.accept();
  if (accepted.status === 'error') return accepted;
  return send();
}
