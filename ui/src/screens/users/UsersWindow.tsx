import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/generated/api';
import { errorText, unwrapResult } from '../../api/client';
import type { RoleRow } from '../../api/types';
import { useApp } from '../../app/AppContext';
import { ErrorText } from '../../components/ErrorText';
import { Tabs } from '../../components/Tabs';
import { AccessMatrix } from './AccessMatrix';
import { UsersTab } from './UsersTab';
import './users.css';

/** Users and access profiles, in two tabs; editing only with write access to `users`. */
export function UsersWindow() {
  const { canWrite } = useApp();
  const writable = canWrite('users');
  const [roles, setRoles] = useState<RoleRow[] | null>(null);
  const [error, setError] = useState('');
  const [tab, setTab] = useState('users');

  const loadRoles = useCallback(async () => {
    setRoles(unwrapResult(await api.listRoles()));
  }, []);

  useEffect(() => {
    loadRoles().catch((e) => setError(errorText(e)));
  }, [loadRoles]);

  if (!roles) return error ? <ErrorText text={error} /> : <p className="window-note">Loading…</p>;

  return (
    <Tabs
      label="Users and access profiles"
      tabs={[
        { key: 'users', label: 'Users' },
        { key: 'profiles', label: 'Access profiles' },
      ]}
      active={tab}
      onChange={setTab}
      className="users-tabs"
    >
      {tab === 'users' ? <UsersTab roles={roles} writable={writable} /> : <AccessMatrix roles={roles} writable={writable} reload={loadRoles} />}
    </Tabs>
  );
}
