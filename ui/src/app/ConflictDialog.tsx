import { Dialog } from '../components/Dialog';
import { useAction } from '../components/useAction';
import type { BoqStore } from './boqViewStore';

/** Offered after a version conflict: load the newer copy, or apply the same change on top of it. */
export function ConflictDialog({ store }: { store: BoqStore }) {
  const { busy, run } = useAction();
  const conflict = store.conflict;
  if (!conflict) return null;
  return (
    <Dialog
      title="Someone saved a newer copy"
      onClose={store.dismissConflict}
      width={520}
      actions={
        <>
          <button
            type="button"
            className="btn"
            disabled={busy}
            onClick={() => void run(() => conflict.retry())}
          >
            Keep my changes
          </button>
          <button
            type="button"
            className="btn btn-primary"
            data-autofocus
            disabled={busy}
            onClick={() => {
              store.dismissConflict();
              void store.load();
            }}
          >
            Load the newer copy
          </button>
        </>
      }
    >
      <p>This project was changed in another window since you loaded it. Load the newer copy, or apply your change on top of it.</p>
    </Dialog>
  );
}
