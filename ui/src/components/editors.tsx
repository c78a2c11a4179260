// The cell editors of the BOQ grid: one line of text, a large text pop-up for
// descriptions and remarks, and a choice list. Each ends once: Enter commits
// and moves down, Tab commits and moves sideways, Escape cancels, leaving the
// cell commits where it is.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { Move } from './VirtualGrid';

interface Finish {
  finish: (value: string | null, move: Move) => void;
}

function useOnce(finish: Finish['finish']) {
  const done = useRef(false);
  return (value: string | null, move: Move) => {
    if (done.current) return;
    done.current = true;
    finish(value, move);
  };
}

export function TextEditor({ initial, seed, label, align, finish }: Finish & { initial: string; seed: string | null; label: string; align?: 'left' | 'right' }) {
  const [value, setValue] = useState(seed ?? initial);
  const input = useRef<HTMLInputElement>(null);
  const end = useOnce(finish);
  useLayoutEffect(() => {
    const node = input.current;
    if (!node) return;
    node.focus();
    node.setSelectionRange(node.value.length, node.value.length);
  }, []);
  return (
    <input
      ref={input}
      className={align === 'right' ? 'vgrid-editor is-right' : 'vgrid-editor'}
      aria-label={label}
      value={value}
      spellCheck={false}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => end(value, 'stay')}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') {
          e.preventDefault();
          end(value, e.shiftKey ? 'up' : 'down');
        } else if (e.key === 'Tab') {
          e.preventDefault();
          end(value, e.shiftKey ? 'left' : 'right');
        } else if (e.key === 'Escape') {
          e.preventDefault();
          end(null, 'stay');
        }
      }}
    />
  );
}

/** Descriptions and remarks: 8 rows by 60 columns, at most 20,000 characters; Shift+Enter or Alt+Enter for a new line. */
export function LargeTextEditor({
  initial,
  seed,
  label,
  cellRect,
  finish,
}: Finish & { initial: string; seed: string | null; label: string; cellRect: () => DOMRect | null }) {
  const [value, setValue] = useState(seed ?? initial);
  const area = useRef<HTMLTextAreaElement>(null);
  const end = useOnce(finish);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const rect = cellRect();
    const left = rect ? Math.min(rect.left, window.innerWidth - 520) : 100;
    const top = rect ? Math.min(rect.top, window.innerHeight - 210) : 100;
    setPlace({ left: Math.max(8, left), top: Math.max(8, top) });
  }, [cellRect]);
  useEffect(() => {
    const node = area.current;
    if (!node || !place) return;
    node.focus();
    node.setSelectionRange(node.value.length, node.value.length);
  }, [place]);
  if (!place) return null;
  return createPortal(
    <div className="boq-large-editor" style={{ left: place.left, top: place.top }}>
      <textarea
        ref={area}
        aria-label={label}
        rows={8}
        cols={60}
        maxLength={20000}
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onBlur={() => end(value, 'stay')}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter' && !e.shiftKey && !e.altKey) {
            e.preventDefault();
            end(value, 'down');
          } else if (e.key === 'Enter' && e.altKey) {
            e.preventDefault();
            const node = e.currentTarget;
            const at = node.selectionStart;
            const next = `${value.slice(0, at)}\n${value.slice(node.selectionEnd)}`;
            setValue(next);
            requestAnimationFrame(() => node.setSelectionRange(at + 1, at + 1));
          } else if (e.key === 'Tab') {
            e.preventDefault();
            end(value, e.shiftKey ? 'left' : 'right');
          } else if (e.key === 'Escape') {
            e.preventDefault();
            end(null, 'stay');
          }
        }}
      />
      <p className="boq-large-editor-hint">Enter saves · Shift+Enter new line · Esc cancels</p>
    </div>,
    document.body,
  );
}

export function ChoiceEditor({ initial, label, options, finish }: Finish & { initial: string; label: string; options: [string, string][] }) {
  const [value, setValue] = useState(initial);
  const select = useRef<HTMLSelectElement>(null);
  const end = useOnce(finish);
  useLayoutEffect(() => select.current?.focus(), []);
  return (
    <select
      ref={select}
      className="vgrid-editor"
      aria-label={label}
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => end(value, 'stay')}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') {
          e.preventDefault();
          end(value, 'down');
        } else if (e.key === 'Tab') {
          e.preventDefault();
          end(value, e.shiftKey ? 'left' : 'right');
        } else if (e.key === 'Escape') {
          e.preventDefault();
          end(null, 'stay');
        }
      }}
    >
      {options.map(([key, text]) => (
        <option key={key} value={key}>
          {text}
        </option>
      ))}
    </select>
  );
}
