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

/** Where a workspace is, as the open and create commands answer. */
export interface WorkspaceInfo {
  path: string;
  fileName: string;
  name: string;
  country: string;
  defaultCurrency: string;
  schemaVersion: number;
  hasUsers: boolean;
  recoveredFromUncleanShutdown: boolean;
  preMigrationBackup: string | null;
}

export interface WorkspaceStatus {
  open: WorkspaceInfo | null;
  recent: string[];
  defaultPath: string;
  error: string | null;
}

export type Access = 'none' | 'read' | 'write';
export type Edition = 'full' | 'viewer';

/** The signed-in user and their effective access. */
export interface Session {
  userId: number;
  username: string;
  name: string;
  edition: Edition;
  isAdmin: boolean;
  roles: string[];
  mustChangePassword: boolean;
  /** Effective access per window; windows without access are absent. */
  modules: Record<string, 'read' | 'write'>;
}

/** A user as the lists give it. */
export interface UserRow {
  id: number;
  name: string;
  username: string;
  email: string | null;
  edition: string;
  active: boolean;
  mustChangePassword: boolean;
  roles: string[];
  lastLoginAt: string | null;
}

/** A user as typed in the editor. */
export interface UserInput {
  name: string;
  username: string;
  email: string | null;
  edition: Edition;
  active: boolean;
  roles: string[];
}

/** An access profile with its level per window key. */
export interface RoleRow {
  id: number;
  key: string;
  name: string;
  modules: Record<string, 'read' | 'write'>;
}

export type JobStatus = 'running' | 'done' | 'failed' | 'cancelled';

export interface JobProgress {
  jobId: string;
  kind: string;
  status: JobStatus;
  progress: number;
  message: string;
  error: string | null;
}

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
