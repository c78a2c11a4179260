import type { Access, Session } from '../api/types';

/**
 * The user's access to a window key: none without a session or without an
 * entry; a viewer-edition user has write lowered to read.
 */
export function accessFor(session: Session | null, key: string): Access {
  if (!session) return 'none';
  const level = session.modules[key] ?? 'none';
  if (level === 'write' && session.edition === 'viewer') return 'read';
  return level;
}

export function canWriteFor(session: Session | null, key: string): boolean {
  return accessFor(session, key) === 'write';
}
