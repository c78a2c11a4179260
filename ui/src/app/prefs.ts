// Interface preferences, kept per user in the workspace under "ui.prefs".
export interface Prefs {
  iconsOnly: boolean;
  detailsPane: boolean;
  commandLine: boolean;
  /** The details pane shows its tab strip only, leaving the height to the window. */
  detailsFolded: boolean;
}

export const PREFS_KEY = 'ui.prefs';

export const DEFAULT_PREFS: Prefs = { iconsOnly: false, detailsPane: true, commandLine: true, detailsFolded: true };

/** The stored JSON laid over the defaults; unreadable text and foreign values are ignored. */
export function readPrefs(stored: string | undefined): Prefs {
  if (stored === undefined) return { ...DEFAULT_PREFS };
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return { ...DEFAULT_PREFS };
  }
  const prefs = { ...DEFAULT_PREFS };
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    for (const key of Object.keys(DEFAULT_PREFS) as (keyof Prefs)[]) {
      const v = (value as Record<string, unknown>)[key];
      if (typeof v === 'boolean') prefs[key] = v;
    }
  }
  return prefs;
}
