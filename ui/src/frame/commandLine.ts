import type { Access, ModuleCatalogue } from '../api/types';

/** Words of the command line that run a frame command rather than open a window. */
export const KEYWORDS: Record<string, string> = {
  NEWPROJ: 'newProject',
  REFRESH: 'refresh',
  UPDATES: 'checkUpdates',
  LOCK: 'logout',
  HELP: 'commandReference',
};

export type CommandLineOutcome =
  | { kind: 'nothing' }
  | { kind: 'command'; name: string }
  | { kind: 'window'; key: string }
  | { kind: 'answer'; text: string };

/**
 * What a typed line does: a keyword runs its command; otherwise the module whose
 * alias is the text, else the first whose title starts with it, else the first
 * whose title contains it (letters compared in capitals).
 */
export function runCommandLine(typed: string, catalogue: ModuleCatalogue, access: (key: string) => Access): CommandLineOutcome {
  const text = typed.trim().toUpperCase();
  if (!text) return { kind: 'nothing' };
  if (KEYWORDS[text]) return { kind: 'command', name: KEYWORDS[text] };
  const { modules } = catalogue;
  const found =
    modules.find((m) => m.alias.toUpperCase() === text) ??
    modules.find((m) => m.title.toUpperCase().startsWith(text)) ??
    modules.find((m) => m.title.toUpperCase().includes(text));
  if (!found) return { kind: 'answer', text: `Unknown command: ${typed.trim()}` };
  if (access(found.key) === 'none') return { kind: 'answer', text: `No access to ${found.title}` };
  return { kind: 'window', key: found.key };
}
