// Shapes that cross the boundary between the page and the native core.

import type { CommandError } from './generated/types';

export type {
  Access,
  AppInfo,
  CommandError,
  Edition,
  JobProgress,
  JobStatus,
  ModuleCatalogue,
  ModuleDef,
  RoleRow,
  Session,
  StageDef,
  UserInput,
  UserRow,
  WorkspaceInfo,
  WorkspaceStatus,
} from './generated/types';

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

/** A newer release offered by the updater. */
export interface UpdateInfo {
  version: string;
  date: string;
  notes: string;
}

/** Install progress as the updater reports it. */
export type DownloadEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export function isCommandError(value: unknown): value is CommandError {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as CommandError).kind === 'string' &&
    typeof (value as CommandError).message === 'string'
  );
}
