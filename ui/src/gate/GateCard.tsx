import type { FormEvent, ReactNode } from 'react';
import { ErrorText } from '../components/ErrorText';
import { ProductMark } from '../components/ProductMark';

export interface GateCardProps {
  title: string;
  intro?: ReactNode;
  /** An error shown above the form (the workspace status's start-up error). */
  notice?: string;
  /** The last error, under the form. */
  error?: string;
  onSubmit?: () => void;
  children: ReactNode;
  actions: ReactNode;
}

/** The card that stands before the frame: the product's mark and name, a title, a form. */
export function GateCard({ title, intro, notice, error, onSubmit, children, actions }: GateCardProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit?.();
  };
  return (
    <main className="gate">
      <section className="gate-card card" aria-labelledby="gate-title">
        <header className="gate-brand">
          <ProductMark size={28} />
          <span className="gate-brand-name">Korvata</span>
        </header>
        <h1 id="gate-title" className="gate-title">
          {title}
        </h1>
        {intro && <p className="gate-intro">{intro}</p>}
        {notice && <ErrorText text={notice} />}
        <form className="gate-form" onSubmit={submit} noValidate>
          {children}
          <ErrorText text={error ?? ''} />
          <div className="gate-actions">{actions}</div>
        </form>
      </section>
    </main>
  );
}

export const WORKSPACE_FILTER = { name: 'Korvata workspace', extensions: ['kvxdb'] };

/** The last component of a path. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}
