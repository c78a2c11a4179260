import type { UpdateState } from './updates';

export interface UpdateBannerProps {
  state: UpdateState;
  onInstall: () => void;
  onClose: () => void;
}

/** The line under the toolbar with the outcome of an update check or install. */
export function UpdateBanner({ state, onInstall, onClose }: UpdateBannerProps) {
  if (state.kind === 'idle' || state.kind === 'checking') return null;
  let body;
  if (state.kind === 'latest') body = <span>You have the latest version of Korvata.</span>;
  else if (state.kind === 'error') body = <span className="banner-error">Could not check for updates: {state.message}</span>;
  else if (state.kind === 'available') {
    body = (
      <>
        <span>
          Korvata <strong>{state.update.version}</strong> is available.{state.update.notes ? ` ${state.update.notes}` : ''}
        </span>
        <button type="button" className="btn btn-primary btn-small" onClick={onInstall}>
          Install and restart
        </button>
      </>
    );
  } else {
    body = <span>Downloading update{state.percent === null ? '…' : ` — ${state.percent}%`}</span>;
  }
  return (
    <div className={`update-banner is-${state.kind}`} role="status">
      {body}
      {state.kind !== 'installing' && (
        <button type="button" className="btn btn-small banner-close" onClick={onClose}>
          {state.kind === 'available' ? 'Later' : 'Close'}
        </button>
      )}
    </div>
  );
}
