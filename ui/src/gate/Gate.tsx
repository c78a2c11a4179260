import type { ReactNode } from 'react';
import { api } from '../api/generated/api';
import { useApp } from '../app/AppContext';
import { ErrorText } from '../components/ErrorText';
import { ProductMark } from '../components/ProductMark';
import { FirstAdminCard } from './FirstAdminCard';
import { ForcedChangeCard } from './ForcedChangeCard';
import { LockCard } from './LockCard';
import { SignInCard } from './SignInCard';
import { WorkspaceCard } from './WorkspaceCard';
import { useIdleWatch } from './idle';

/** What the window shows before the frame, in order: workspace, first user, sign-in, lock, forced change. */
export function Gate({ children }: { children: ReactNode }) {
  const { status, session, locked, setLocked, startError } = useApp();

  useIdleWatch(session !== null && !locked, () => {
    api.lockSession().catch(() => {});
    setLocked(true);
  });

  if (!status) {
    return (
      <main className="gate gate-loading">
        <ProductMark size={40} />
        {startError ? (
          <div className="gate-start-error">
            <ErrorText text={startError} />
            <button type="button" className="btn" onClick={() => window.location.reload()}>
              Try again
            </button>
          </div>
        ) : (
          <p className="gate-loading-text">Opening Korvata…</p>
        )}
      </main>
    );
  }
  if (!status.open) return <WorkspaceCard key={status.recent.join('\n')} />;
  if (!status.open.hasUsers) return <FirstAdminCard />;
  if (!session) return <SignInCard key={status.open.path} />;
  if (locked) return <LockCard />;
  if (session.mustChangePassword) return <ForcedChangeCard />;
  return <>{children}</>;
}
