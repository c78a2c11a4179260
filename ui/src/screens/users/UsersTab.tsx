import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/generated/api';
import { errorText, unwrapResult } from '../../api/client';
import type { RoleRow, UserRow } from '../../api/types';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { ResetPasswordDialog } from './ResetPasswordDialog';
import { UserEditor } from './UserEditor';

type Shown = { kind: 'new' } | { kind: 'edit'; row: UserRow } | { kind: 'reset'; row: UserRow } | null;

export function profileNames(keys: string[], roles: RoleRow[]): string {
  return keys.map((key) => roles.find((r) => r.key === key)?.name ?? key).join(', ');
}

export function lastSignIn(at: string | null): string {
  if (!at) return '—';
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? at : date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

export function UsersTab({ roles, writable }: { roles: RoleRow[]; writable: boolean }) {
  const [users, setUsers] = useState<UserRow[]>([]);
  const [error, setError] = useState('');
  const [selected, setSelected] = useState<number | null>(null);
  const [shown, setShown] = useState<Shown>(null);

  const load = useCallback(async () => {
    try {
      setUsers(unwrapResult(await api.listUsers()));
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const row = users.find((u) => u.id === selected) ?? null;

  const columns: Column<UserRow>[] = [
    { key: 'name', header: 'Name', value: (u) => u.name, width: 150 },
    { key: 'username', header: 'Username', value: (u) => u.username, width: 110 },
    { key: 'email', header: 'Email', value: (u) => u.email, width: 150 },
    { key: 'roles', header: 'Access profiles', value: (u) => profileNames(u.roles, roles), width: 240 },
    { key: 'edition', header: 'Edition', value: (u) => (u.edition === 'viewer' ? 'Viewer' : 'Full'), width: 80 },
    {
      key: 'status',
      header: 'Status',
      value: (u) => (u.active ? 'Active' : 'Disabled'),
      render: (u) => <span className={u.active ? 'pill pill-positive' : 'pill pill-muted'}>{u.active ? 'Active' : 'Disabled'}</span>,
      width: 96,
    },
    { key: 'last', header: 'Last sign-in', value: (u) => u.lastLoginAt, render: (u) => lastSignIn(u.lastLoginAt), width: 170 },
  ];

  return (
    <div className="users-tab">
      {writable && (
        <div className="screen-toolbar" role="toolbar" aria-label="Users">
          <button type="button" className="btn btn-primary" onClick={() => setShown({ kind: 'new' })}>
            New user
          </button>
          <button type="button" className="btn" disabled={!row} onClick={() => row && setShown({ kind: 'edit', row })}>
            Edit
          </button>
          <button type="button" className="btn" disabled={!row} onClick={() => row && setShown({ kind: 'reset', row })}>
            Reset password…
          </button>
        </div>
      )}
      <ErrorText text={error} />
      <DataGrid
        label="Users"
        columns={columns}
        rows={users}
        rowKey={(u) => u.id}
        selected={selected}
        onSelect={(key) => setSelected(Number(key))}
        onActivate={writable ? (u) => setShown({ kind: 'edit', row: u }) : undefined}
        empty="No users."
      />
      {shown?.kind === 'new' && <UserEditor roles={roles} onClose={() => setShown(null)} onSaved={load} />}
      {shown?.kind === 'edit' && <UserEditor roles={roles} row={shown.row} onClose={() => setShown(null)} onSaved={load} />}
      {shown?.kind === 'reset' && <ResetPasswordDialog row={shown.row} onClose={() => setShown(null)} />}
    </div>
  );
}
