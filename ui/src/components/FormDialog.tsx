import type { ReactNode } from 'react';
import { BusyButton } from './BusyButton';
import { Dialog } from './Dialog';
import { ErrorText } from './ErrorText';
import { useAction } from './useAction';

type Action = ReturnType<typeof useAction>;

export interface FormDialogProps {
  title: string;
  onClose: () => void;
  width?: number;
  /** The main button's text. */
  confirm?: ReactNode;
  /**
   * The main button's work (and Enter's, for content given as a function of
   * `submit`): busy while it runs, once at a time, through `useAction`. It
   * closes the dialog itself when it is done; a failure it does not show
   * itself is shown under the content.
   */
  onConfirm: () => Promise<unknown>;
  /** The main button stays disabled. */
  disabled?: boolean;
  /** The main button deletes: the danger style in place of the primary one. */
  danger?: string;
  /** The main button takes the focus first. */
  focusConfirm?: boolean;
  /** Only "Close": the form is shown, not edited. */
  readOnly?: boolean;
  /** Buttons before "Cancel". */
  extra?: ReactNode;
  /** The action the main button runs through, when another button of the dialog shares it; else its own. */
  action?: Action;
  children: ReactNode | ((submit: () => void) => ReactNode);
}

/** The one form dialog: its content, "Cancel" and the main button that runs the form's call. */
export function FormDialog({ title, onClose, width, confirm = 'Save', onConfirm, disabled, danger, focusConfirm, readOnly, extra, action: shared, children }: FormDialogProps) {
  const own = useAction();
  const action = shared ?? own;
  const submit = () => void action.run(onConfirm);
  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={width}
      actions={
        readOnly ? (
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
        ) : (
          <>
            {extra}
            <button type="button" className="btn" onClick={onClose} data-autofocus={danger ? '' : undefined}>
              Cancel
            </button>
            <BusyButton
              type="button"
              primary={!danger}
              className={danger}
              busy={action.busy}
              disabled={disabled}
              data-autofocus={focusConfirm ? '' : undefined}
              onClick={submit}
            >
              {confirm}
            </BusyButton>
          </>
        )
      }
    >
      {typeof children === 'function' ? children(submit) : children}
      <ErrorText text={action.error} />
    </Dialog>
  );
}
