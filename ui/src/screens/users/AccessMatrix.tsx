import { Fragment, useState } from 'react';
import { api } from '../../api/generated/api';
import { errorText, unwrapResult } from '../../api/client';
import type { Access, RoleRow } from '../../api/types';
import { useApp } from '../../app/AppContext';
import { ErrorText } from '../../components/ErrorText';

const LEVEL_TEXT: Record<Access, string> = { none: '—', read: 'Read', write: 'Edit' };

/** "Administrator (all modules)" is headed "Administrator". */
export function shortProfileName(name: string): string {
  return name.replace(/\s*\([^()]*\)\s*$/, '');
}

export interface AccessMatrixProps {
  roles: RoleRow[];
  writable: boolean;
  reload: () => Promise<void>;
}

/** Profiles across, windows down by stage; each cell the profile's level on the window. */
export function AccessMatrix({ roles, writable, reload }: AccessMatrixProps) {
  const { catalogue } = useApp();
  const [error, setError] = useState('');
  if (!catalogue) return null;

  const choose = async (role: RoleRow, module: string, access: Access) => {
    try {
      unwrapResult(await api.setRoleAccess(role.id, module, access));
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
    try {
      await reload();
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="access-matrix">
      <ErrorText text={error} />
      <div className="matrix-scroll">
        <table className="matrix" aria-label="Access profiles">
          <thead>
            <tr>
              <th scope="col" className="matrix-window">
                Window
              </th>
              {roles.map((r) => (
                <th key={r.id} scope="col" title={r.name}>
                  {shortProfileName(r.name)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {catalogue.stages.map((stage) => (
              <Fragment key={stage.no}>
                <tr className="matrix-band">
                  <th scope="colgroup" colSpan={roles.length + 1}>
                    {stage.no} · {stage.title}
                  </th>
                </tr>
                {catalogue.modules
                  .filter((m) => m.stage === stage.no)
                  .map((m) => (
                    <tr key={m.key}>
                      <th scope="row" className="matrix-window">
                        {m.title}
                      </th>
                      {roles.map((r) => {
                        const level: Access = r.modules[m.key] ?? 'none';
                        return (
                          <td key={r.id} className={`level level-${level}`}>
                            {writable ? (
                              <select
                                aria-label={`${shortProfileName(r.name)}: ${m.title}`}
                                value={level}
                                onChange={(e) => void choose(r, m.key, e.target.value as Access)}
                              >
                                <option value="none">—</option>
                                <option value="read">Read</option>
                                <option value="write">Edit</option>
                              </select>
                            ) : (
                              <span>{LEVEL_TEXT[level]}</span>
                            )}
                          </td>
                        );
                      })}
                    </tr>
                  ))}
              </Fragment>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
