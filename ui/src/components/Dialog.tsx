import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export interface DialogProps {
  title: string;
  /** Escape, the backdrop's close and every "Cancel"/"Close" end here. */
  onClose: () => void;
  width?: number;
  children: ReactNode;
  /** The buttons row at the bottom, right-aligned. */
  actions?: ReactNode;
}

const FOCUSABLE = 'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';
const FIELD = 'input:not(:disabled):not([type="hidden"]), select:not(:disabled), textarea:not(:disabled)';
/** A dialog whose action buttons hold one of these deletes or discards something. */
const DANGER = '.btn-danger, .boq-btn-danger';

/**
 * Where the focus starts: an element marked `data-autofocus`; in a destructive
 * dialog the first action (Cancel), so that Enter does not destroy; else the
 * first field; else the confirming (primary) action, so that Enter confirms;
 * else the first thing that takes the focus.
 */
function startingFocus(node: HTMLElement): HTMLElement | null {
  const marked = node.querySelector<HTMLElement>('[data-autofocus]');
  if (marked) return marked;
  const actions = node.querySelector<HTMLElement>('.modal-actions');
  if (actions?.querySelector(DANGER)) return actions.querySelector<HTMLElement>('button:not(:disabled)');
  return (
    node.querySelector('.dialog-body')?.querySelector<HTMLElement>(FIELD) ??
    actions?.querySelector<HTMLElement>('.btn-primary:not(:disabled)') ??
    node.querySelector<HTMLElement>(FOCUSABLE)
  );
}

/** The open dialogs, the topmost last: Escape pressed outside any of them closes the topmost. */
const openDialogs: object[] = [];

/**
 * The one modal dialog of the page: labelled by its title, focus moved into it
 * (see `startingFocus`) and kept there, Escape closes (also when the focus was
 * lost to the page, as when a button it was on became disabled), and the focus
 * goes back where it was when it closes.
 */
export function Dialog({ title, onClose, width = 480, children, actions }: DialogProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const node = box.current;
    ((node && startingFocus(node)) ?? node)?.focus();
    const me = {};
    openDialogs.push(me);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || openDialogs[openDialogs.length - 1] !== me) return;
      if (event.target instanceof Node && box.current?.contains(event.target)) return;
      event.preventDefault();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      openDialogs.splice(openDialogs.indexOf(me), 1);
      if (previous?.isConnected) previous.focus();
    };
  }, []);

  // A focused control that went away (a button replaced when the work is
  // done, one disabled while busy) leaves the focus to the page: it comes back
  // to where the dialog starts, so that Enter and Tab work on.
  useEffect(() => {
    const node = box.current;
    const active = document.activeElement;
    if (node && (active === null || active === document.body)) (startingFocus(node) ?? node).focus();
  });

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      close.current();
      return;
    }
    if (event.key !== 'Tab' || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => e.offsetParent !== null || e === document.activeElement);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div className="modal-backdrop" onKeyDown={onKeyDown}>
      <div
        ref={box}
        className="modal dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        style={{ width: `min(${width}px, calc(100vw - 48px))` }}
      >
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        <div className="dialog-body">{children}</div>
        {actions && <div className="modal-actions">{actions}</div>}
      </div>
    </div>,
    document.body,
  );
}
