import type { UpdateInfo } from '../api/types';

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; update: UpdateInfo }
  | { kind: 'latest' }
  | { kind: 'error'; message: string }
  | { kind: 'installing'; percent: number | null };

export const LAST_CHECK_KEY = 'korvata.updates.lastCheck';
export const WEEK_MS = 604_800_000;

/** The silent check runs when a week has passed since the last successful one (never counts as 0). */
export function silentCheckDue(stored: string | null, now: number): boolean {
  const last = Number(stored ?? '0');
  return now - (Number.isFinite(last) ? last : 0) >= WEEK_MS;
}
