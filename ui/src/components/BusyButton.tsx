import type { ButtonHTMLAttributes } from 'react';

export interface BusyButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  busy: boolean;
  primary?: boolean;
}

/** A button that is disabled, and says so, while its call runs. */
export function BusyButton({ busy, primary, disabled, className, children, ...rest }: BusyButtonProps) {
  const classes = ['btn', primary ? 'btn-primary' : '', busy ? 'is-busy' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <button className={classes} disabled={busy || disabled} aria-busy={busy || undefined} {...rest}>
      {busy && <span className="spinner" aria-hidden="true" />}
      {children}
    </button>
  );
}
