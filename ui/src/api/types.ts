// Shapes that cross the boundary between the page and the native core.

export type CommandErrorKind =
  | 'database'
  | 'notFound'
  | 'invalid'
  | 'forbidden'
  | 'notLoggedIn'
  | 'noWorkspace'
  | 'conflict';

/** The error value of a command that ran and failed. */
export interface CommandError {
  kind: CommandErrorKind;
  message: string;
  /** Only for `conflict`: the project version now stored. */
  currentVersion?: number;
}

/**
 * What a call rejects with: a CommandError, or plain text when the shell refused
 * the call before any command ran (unknown command, bad argument, forbidden).
 */
export type CallError = CommandError | string;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export type EventHandler = (payload: unknown) => void;

export interface AppInfo {
  version: string;
  sqliteVersion: string;
}

export interface StageDef {
  no: number;
  title: string;
}

export interface ModuleDef {
  key: string;
  title: string;
  stage: number;
  alias: string;
  available: boolean;
  needsProject: boolean;
}

export interface ModuleCatalogue {
  stages: StageDef[];
  modules: ModuleDef[];
}

export function isCommandError(value: unknown): value is CommandError {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as CommandError).kind === 'string' &&
    typeof (value as CommandError).message === 'string'
  );
}

/** The text to show for any caught failure. */
export function errorText(error: unknown): string {
  if (isCommandError(error)) return error.message;
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}
