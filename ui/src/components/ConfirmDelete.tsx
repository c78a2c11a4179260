import { Dialog } from './Dialog';

/** The confirmation of a deletion: Cancel has the focus; Delete closes it and runs the deletion. */
export function ConfirmDelete({ title, message, onClose, onConfirm }: { title: string; message: string; onClose: () => void; onConfirm: () => void }) {
  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={420}
      actions={
        <>
          <button type="button" className="btn" data-autofocus onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-danger"
            onClick={() => {
              onClose();
              onConfirm();
            }}
          >
            Delete
          </button>
        </>
      }
    >
      <p>{message}</p>
    </Dialog>
  );
}
