import { useEffect, useId, useMemo, useRef, useState } from 'react';
import type { BillRow, ItemRow } from '../api/boq';
import { pickerLabels, pickerList } from './boqItemPicker';

export interface BoqItemPickerProps {
  label: string;
  /** The project's BOQ rows in BOQ order; summary rows are shown as headings only. */
  items: ItemRow[];
  /** The bills of the items, to name an item without a BOQ ID by its bill's number (else by the bill's place). */
  bills?: BillRow[];
  value: number | null;
  onChange: (id: number | null) => void;
  /** The text of "no item"; without it a blank box keeps the item chosen. */
  noneLabel?: string;
  hint?: string;
  autoFocusFirst?: boolean;
  placeholder?: string;
  className?: string;
}

const LIMIT = 100;

/**
 * The one way a form picks a BOQ item: a labelled text box whose typing
 * filters the items by BOQ ID and description, arrows and Enter to choose,
 * Escape to close the list; headings are shown but not chosen. Emptying the
 * box chooses "no item" where the form allows one.
 */
export function BoqItemPicker({ label, items, bills, value, onChange, noneLabel, hint, autoFocusFirst, placeholder, className }: BoqItemPickerProps) {
  const id = useId();
  const listId = `${id}-list`;
  const [query, setQuery] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  const chosen = useMemo(() => (value === null ? undefined : items.find((i) => i.id === value)), [items, value]);
  const labels = useMemo(() => pickerLabels(items, bills), [items, bills]);
  const shownText = value === null ? '' : chosen ? (labels.get(chosen.id) ?? '') : `#${value}`;
  const list = useMemo(() => (open ? pickerList(items, query ?? '', LIMIT, labels) : null), [items, query, open, labels]);
  const choices = list?.choices ?? [];
  const activeId = choices[active]?.id;

  useEffect(() => {
    const node = listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    node?.scrollIntoView?.({ block: 'nearest' });
  }, [activeId]);

  const close = () => {
    setOpen(false);
    setQuery(null);
  };
  const choose = (id: number) => {
    close();
    if (id !== value) onChange(id);
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (!open) {
        setOpen(true);
        setActive(Math.max(0, choices.findIndex((c) => c.id === value)));
        return;
      }
      setActive((a) => Math.max(0, Math.min(choices.length - 1, a + (event.key === 'ArrowDown' ? 1 : -1))));
    } else if (event.key === 'Enter' && open) {
      event.preventDefault();
      if (query === '' && noneLabel !== undefined) {
        close();
        if (value !== null) onChange(null);
      } else if (choices[active]) choose(choices[active].id);
    } else if (event.key === 'Escape' && open) {
      event.stopPropagation();
      close();
    }
  };

  return (
    <div className={`field item-picker${className ? ` ${className}` : ''}`}>
      <label htmlFor={id}>{label}</label>
      <div className="item-picker-box">
        <input
          id={id}
          role="combobox"
          aria-expanded={open}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={open && activeId !== undefined ? `${id}-${activeId}` : undefined}
          aria-describedby={hint ? `${id}-hint` : undefined}
          data-autofocus={autoFocusFirst ? '' : undefined}
          autoFocus={autoFocusFirst}
          placeholder={placeholder ?? noneLabel ?? 'Choose a BOQ item…'}
          title={chosen ? `${chosen.ref} ${chosen.description}`.trim() : undefined}
          value={query ?? shownText}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => {
            setQuery(e.target.value);
            setOpen(true);
            setActive(0);
          }}
          onFocus={(e) => {
            e.target.select();
          }}
          onClick={() => setOpen(true)}
          onBlur={() => {
            if (query === '' && noneLabel !== undefined && value !== null) onChange(null);
            close();
          }}
          onKeyDown={onKeyDown}
        />
        {open && list && (
          <ul className="item-picker-list" role="listbox" id={listId} aria-label={label} ref={listRef}>
            {list.rows.map((row) =>
              row.heading ? (
                <li key={`h${row.id}`} role="presentation" className="item-picker-heading">
                  {row.label}
                </li>
              ) : (
                <li
                  key={row.id}
                  id={`${id}-${row.id}`}
                  role="option"
                  aria-selected={row.id === activeId}
                  className={row.id === activeId ? 'is-active' : undefined}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(row.id);
                  }}
                >
                  {row.label}
                </li>
              ),
            )}
            {list.choices.length === 0 && (
              <li role="presentation" className="item-picker-note">
                No BOQ item matches.
              </li>
            )}
            {list.more > 0 && (
              <li role="presentation" className="item-picker-note">
                {list.more} more: type to narrow the list.
              </li>
            )}
          </ul>
        )}
      </div>
      {hint && (
        <p id={`${id}-hint`} className="field-hint">
          {hint}
        </p>
      )}
    </div>
  );
}
