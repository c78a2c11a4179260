// The page's side of the updater: check, download-and-install with progress,
// and the restart into the new version.
import { invoke, listen, restart, updater } from './bridge';
import type { DownloadEvent, UpdateInfo } from './types';

export const UPDATER_PROGRESS_EVENT = 'updater://progress';

/**
 * The newer release, or null when this version is the latest. Rejects with
 * text; a quiet check answers null instead when no update server can be reached.
 */
export async function checkForUpdate(quiet = false): Promise<UpdateInfo | null> {
  const found = await updater(quiet ? 'quietCheck' : 'check');
  return found && typeof found === 'object' ? (found as UpdateInfo) : null;
}

/** Downloads, verifies and installs the release last offered, reporting progress. */
export async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  const off = listen(UPDATER_PROGRESS_EVENT, (payload) => onEvent(payload as DownloadEvent));
  try {
    await updater('install');
  } finally {
    off();
  }
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/**
 * Restarts the program. The desktop window is replaced with the new one; a
 * browser page waits until the core answers again on its address, then reloads.
 */
export async function relaunch(wait = { intervalMs: 500, attempts: 120 }): Promise<void> {
  await restart();
  for (let i = 0; i < wait.attempts; i++) {
    await sleep(wait.intervalMs);
    try {
      await invoke('app_info');
      window.location.reload();
      return;
    } catch {
      // Not back yet.
    }
  }
  throw new Error('Korvata did not start again. Start it yourself to use the new version.');
}

/** The received share of the total, rounded, at most 100; null while the size is unknown. */
export function downloadPercent(received: number, total: number | null): number | null {
  if (total === null || total <= 0) return null;
  return Math.min(100, Math.round((received / total) * 100));
}
