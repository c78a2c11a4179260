// An in-memory stand-in for the native core, for the page's unit tests: the
// commands of the gate, the frame and the users screens, with the same
// messages. Tests change single answers with `core.answer(name, fn)`.
import { vi } from 'vitest';
import { setTransport } from '../api/bridge';
import type { Transport, UpdaterAction } from '../api/transport';
import type { CommandError, ModuleCatalogue, RoleRow, Session, UserInput, UserRow, WorkspaceStatus } from '../api/types';

export const catalogue: ModuleCatalogue = {
  stages: [
    { no: 1, title: 'Set up' },
    { no: 7, title: 'Control & analyse' },
    { no: 8, title: 'Assist & admin' },
  ],
  modules: [
    { key: 'projects', title: 'Projects (EPS)', stage: 1, alias: 'PROJ', available: true, needsProject: false },
    { key: 'codes', title: 'Codes, resources & baselines', stage: 1, alias: 'CODES', available: true, needsProject: true },
    { key: 'dashboard', title: 'Cost dashboard', stage: 7, alias: 'DASH', available: true, needsProject: false },
    { key: 'users', title: 'Users & access profiles', stage: 8, alias: 'USERS', available: true, needsProject: false },
    { key: 'role_checklist', title: 'Role task checklist', stage: 8, alias: 'CHECKLIST', available: true, needsProject: false },
    { key: 'user_guide', title: 'User guide & workflow', stage: 8, alias: 'GUIDE', available: false, needsProject: false },
  ],
};

const all = (level: 'read' | 'write') => Object.fromEntries(catalogue.modules.map((m) => [m.key, level]));

export function seedRoles(): RoleRow[] {
  return [
    { id: 1, key: 'admin', name: 'Administrator (all modules)', modules: all('write') },
    { id: 2, key: 'commercial', name: 'Commercial / contracts manager', modules: { ...all('write'), users: undefined! } },
    { id: 3, key: 'site', name: 'Site engineer (progress only)', modules: { projects: 'read', role_checklist: 'read', user_guide: 'read' } },
  ].map((r) => ({ ...r, modules: Object.fromEntries(Object.entries(r.modules).filter(([, v]) => v)) as RoleRow['modules'] }));
}

interface FakeUser extends UserRow {
  password: string;
}

const invalid = (message: string): CommandError => ({ kind: 'invalid', message });

export class FakeCore {
  status: WorkspaceStatus = { open: null, recent: [], defaultPath: '/home/q/Documents/Korvata/Default.kvxdb', error: null };
  users: FakeUser[] = [];
  roles: RoleRow[] = seedRoles();
  sessionId: number | null = null;
  locked = false;
  settings = new Map<string, string>();
  openedFile: string | null = null;
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  update: { version: string; date: string; notes: string } | null = null;
  installEvents: unknown[] = [];
  installError: string | null = null;
  restarted = 0;
  /** What the open and save dialogs answer (null: cancelled). */
  dialogPath: string | null = null;
  /** The open and save dialogs asked for, with their options. */
  dialogCalls: { kind: string; options: unknown }[] = [];
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private overrides = new Map<string, (args: Record<string, unknown>) => unknown>();

  /** A workspace that is open with one administrator, "admin" / "correct horse". */
  withAdmin(extra: Partial<FakeUser> = {}) {
    this.openWorkspace('/w/Company.kvxdb', 'My company');
    this.users.push({
      id: 1,
      name: 'Ada Admin',
      username: 'admin',
      email: null,
      edition: 'full',
      active: true,
      mustChangePassword: false,
      roles: ['admin'],
      lastLoginAt: null,
      password: 'correct horse',
      ...extra,
    });
    return this;
  }

  openWorkspace(path: string, name = 'Workspace') {
    this.status = {
      ...this.status,
      open: {
        path,
        fileName: path.split('/').pop()!,
        name,
        country: 'SA',
        defaultCurrency: 'SAR',
        schemaVersion: 25,
        hasUsers: this.users.length > 0,
        recoveredFromUncleanShutdown: false,
        preMigrationBackup: null,
      },
      recent: [path, ...this.status.recent.filter((p) => p !== path)],
    };
    this.sessionId = null;
  }

  answer(cmd: string, fn: (args: Record<string, unknown>) => unknown) {
    this.overrides.set(cmd, fn);
  }

  emit(event: string, payload: unknown) {
    for (const fn of this.listeners.get(event) ?? []) fn(payload);
  }

  session(): Session | null {
    const u = this.users.find((x) => x.id === this.sessionId);
    if (!u) return null;
    const modules: Session['modules'] = {};
    for (const key of u.roles) {
      for (const [m, level] of Object.entries(this.roles.find((r) => r.key === key)?.modules ?? {})) {
        if (level === 'write' || !modules[m]) modules[m] = level;
      }
    }
    return {
      userId: u.id,
      username: u.username,
      name: u.name,
      edition: u.edition === 'viewer' ? 'viewer' : 'full',
      isAdmin: u.roles.includes('admin'),
      roles: u.roles,
      mustChangePassword: u.mustChangePassword,
      modules,
    };
  }

  private gate(): Session {
    const s = this.locked ? null : this.session();
    if (!s) throw { kind: 'notLoggedIn', message: 'Please log in.' };
    return s;
  }

  private row(u: FakeUser): UserRow {
    const { password: _password, ...row } = u;
    return row;
  }

  private handle(cmd: string, a: Record<string, unknown>): unknown {
    const hasUsers = () => this.users.length > 0;
    switch (cmd) {
      case 'app_info':
        return { version: '0.5.0', sqliteVersion: '3.46.1' };
      case 'list_modules':
        return catalogue;
      case 'workspace_status':
        return { ...this.status, open: this.status.open && { ...this.status.open, hasUsers: hasUsers() } };
      case 'open_workspace':
        this.openWorkspace(String(a.path));
        return this.status.open;
      case 'create_workspace':
        if (String(a.currency).trim().length !== 3) throw invalid('Currency must be a three-letter code, e.g. SAR.');
        this.users = [];
        this.openWorkspace(String(a.path), String(a.name));
        return this.status.open;
      case 'close_workspace':
        this.status = { ...this.status, open: null };
        this.sessionId = null;
        return null;
      case 'setup_first_admin': {
        if (hasUsers()) throw { kind: 'forbidden', message: 'An Administrator already exists.' };
        if (String(a.password).length < 10) throw invalid('Passwords must be at least 10 characters.');
        this.users.push({ id: 1, name: String(a.name), username: String(a.username), email: null, edition: 'full', active: true, mustChangePassword: false, roles: ['admin'], lastLoginAt: null, password: String(a.password) });
        this.sessionId = 1;
        return this.session();
      }
      case 'login': {
        const u = this.users.find((x) => x.username.toLowerCase() === String(a.username).trim().toLowerCase());
        if (!u || u.password !== a.password) throw invalid('Incorrect username or password.');
        this.sessionId = u.id;
        this.locked = false;
        u.lastLoginAt = '2026-03-01T09:30:00+00:00';
        return this.session();
      }
      case 'logout':
        this.sessionId = null;
        this.locked = false;
        return null;
      case 'lock_session':
        if (this.sessionId !== null) this.locked = true;
        return null;
      case 'unlock_session': {
        const u = this.users.find((x) => x.id === this.sessionId);
        if (!u) throw { kind: 'notLoggedIn', message: 'Please log in.' };
        if (u.password !== a.password) throw invalid('Incorrect username or password.');
        this.locked = false;
        return this.session();
      }
      case 'current_session':
        return this.locked ? null : this.session();
      case 'change_password': {
        const s = this.gate();
        const u = this.users.find((x) => x.id === s.userId)!;
        if (u.password !== a.current) throw invalid('The current password is not correct.');
        if (String(a.newPassword).length < 10) throw invalid('Passwords must be at least 10 characters.');
        u.password = String(a.newPassword);
        u.mustChangePassword = false;
        return null;
      }
      case 'get_user_settings': {
        const s = this.gate();
        const out: Record<string, string> = {};
        for (const [k, v] of this.settings) if (k.startsWith(`${s.userId}:`)) out[k.slice(String(s.userId).length + 1)] = v;
        return out;
      }
      case 'set_user_setting':
        this.settings.set(`${this.gate().userId}:${a.key}`, String(a.valueJson));
        return null;
      case 'list_users':
        this.gate();
        return [...this.users].sort((x, y) => (x.name < y.name ? -1 : 1)).map((u) => this.row(u));
      case 'create_user': {
        this.gate();
        const input = a.input as UserInput;
        if (String(a.tempPassword).length < 10) throw invalid('Passwords must be at least 10 characters.');
        const id = Math.max(0, ...this.users.map((u) => u.id)) + 1;
        this.users.push({ id, ...input, email: input.email ?? null, mustChangePassword: true, lastLoginAt: null, password: String(a.tempPassword) });
        return id;
      }
      case 'update_user': {
        this.gate();
        const u = this.users.find((x) => x.id === a.id);
        if (!u) throw { kind: 'notFound', message: 'User not found.' };
        Object.assign(u, a.input as UserInput);
        return null;
      }
      case 'reset_user_password': {
        this.gate();
        const u = this.users.find((x) => x.id === a.id);
        if (!u) throw { kind: 'notFound', message: 'User not found.' };
        u.password = String(a.tempPassword);
        u.mustChangePassword = true;
        return null;
      }
      case 'list_roles':
        this.gate();
        return this.roles.map((r) => ({ ...r, modules: { ...r.modules } }));
      case 'set_role_access': {
        this.gate();
        const r = this.roles.find((x) => x.id === a.roleId)!;
        if (a.access === 'none') delete r.modules[String(a.module)];
        else r.modules[String(a.module)] = a.access as 'read' | 'write';
        return null;
      }
      case 'take_opened_file': {
        const f = this.openedFile;
        this.openedFile = null;
        return f;
      }
      case 'export_diagnostics':
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }

  /** Installs this core as the page's transport. */
  install(): this {
    const transport: Transport = {
      invoke: vi.fn(async (cmd: string, args: object) => {
        const a = args as Record<string, unknown>;
        this.calls.push({ cmd, args: a });
        const override = this.overrides.get(cmd);
        return override ? override(a) : this.handle(cmd, a);
      }),
      listen: (event, handler) => {
        let set = this.listeners.get(event);
        if (!set) this.listeners.set(event, (set = new Set()));
        const entry = (p: unknown) => handler(p);
        set.add(entry);
        return () => set!.delete(entry);
      },
      dialog: vi.fn(async (kind: string, options: unknown) => {
        this.dialogCalls.push({ kind, options });
        return this.dialogPath;
      }),
      openUrl: async () => {},
      updater: vi.fn(async (action: UpdaterAction) => {
        if (action === 'check' || action === 'quietCheck') return this.update;
        for (const e of this.installEvents) this.emit('updater://progress', e);
        if (this.installError) throw this.installError;
        return null;
      }),
      restart: vi.fn(async () => {
        this.restarted++;
      }),
    };
    setTransport(transport);
    return this;
  }

  called(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}
