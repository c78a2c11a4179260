import { useEffect, useRef, useState } from 'react';
import { useApp } from '../app/AppContext';
import { GREYED_NOTE, MENUS, hasGreyed, isChoosable, accessRefusal, type MenuEntry } from './menus';

function enabledItems(menu: HTMLElement | null): HTMLButtonElement[] {
  return menu ? [...menu.querySelectorAll<HTMLButtonElement>('button[role="menuitem"]:not([aria-disabled])')] : [];
}

export type Choice = { window?: string; command?: string };

/** The nine menus; keyboard: arrows across and down, Enter chooses, Escape closes. */
export function MenuBar({ onChoose }: { onChoose: (choice: Choice) => void }) {
  const { access, catalogue } = useApp();
  const title = (key: string) => catalogue?.modules.find((m) => m.key === key)?.title ?? key;
  const refusal = (entry: MenuEntry) => accessRefusal(entry, access, title);
  const [open, setOpen] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const tops = useRef<(HTMLButtonElement | null)[]>([]);
  const popup = useRef<HTMLUListElement>(null);
  const focusFirst = useRef<'first' | 'last' | null>(null);

  useEffect(() => {
    if (open === null) return;
    const onDown = (event: MouseEvent) => {
      if (bar.current && !bar.current.contains(event.target as Node)) setOpen(null);
    };
    window.addEventListener('mousedown', onDown);
    return () => window.removeEventListener('mousedown', onDown);
  }, [open]);

  useEffect(() => {
    if (open === null || !focusFirst.current) return;
    const list = enabledItems(popup.current);
    (focusFirst.current === 'first' ? list[0] : list[list.length - 1])?.focus();
    focusFirst.current = null;
  }, [open]);

  const openMenu = (index: number, focus: 'first' | 'last' | null) => {
    focusFirst.current = focus;
    setOpen(index);
  };

  const close = (refocus: boolean) => {
    const was = open;
    setOpen(null);
    if (refocus && was !== null) tops.current[was]?.focus();
  };

  const choose = (entry: MenuEntry) => {
    if (!isChoosable(entry) || refusal(entry)) return;
    setOpen(null);
    onChoose({ window: entry.window, command: entry.command });
  };

  const onTopKey = (event: React.KeyboardEvent, index: number) => {
    const n = MENUS.length;
    if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      event.preventDefault();
      const next = (index + (event.key === 'ArrowRight' ? 1 : n - 1)) % n;
      tops.current[next]?.focus();
      if (open !== null) openMenu(next, 'first');
    } else if (event.key === 'ArrowDown' || event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      openMenu(index, 'first');
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      openMenu(index, 'last');
    } else if (event.key === 'Escape') {
      close(true);
    }
  };

  const onItemKey = (event: React.KeyboardEvent, index: number) => {
    const list = enabledItems(popup.current);
    const at = list.indexOf(event.currentTarget as HTMLButtonElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      list[(at + step + list.length) % list.length]?.focus();
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      (event.key === 'Home' ? list[0] : list[list.length - 1])?.focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    } else if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      event.preventDefault();
      const n = MENUS.length;
      const next = (index + (event.key === 'ArrowRight' ? 1 : n - 1)) % n;
      tops.current[next]?.focus();
      openMenu(next, 'first');
    } else if (event.key === 'Tab') {
      setOpen(null);
    }
  };

  return (
    <div className="menubar" role="menubar" aria-label="Main menu" ref={bar}>
      {MENUS.map((menu, index) => (
        <div key={menu.title} className="menubar-item">
          <button
            ref={(el) => {
              tops.current[index] = el;
            }}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === index}
            tabIndex={index === 0 ? 0 : -1}
            className={open === index ? 'menubar-top is-open' : 'menubar-top'}
            onClick={() => (open === index ? setOpen(null) : openMenu(index, null))}
            onMouseEnter={() => open !== null && open !== index && openMenu(index, null)}
            onKeyDown={(e) => onTopKey(e, index)}
          >
            {menu.title}
          </button>
          {open === index && (
            <div className="menu-popup">
              <ul role="menu" aria-label={menu.title} className="menu" ref={popup}>
                {menu.entries.map((entry, i) => {
                  if ('separator' in entry) return <li key={i} role="separator" className="menu-separator" />;
                  if ('heading' in entry)
                    return (
                      <li key={i} role="presentation" className="menu-heading">
                        {entry.heading}
                      </li>
                    );
                  const refused = refusal(entry);
                  const enabled = isChoosable(entry) && !refused;
                  return (
                    <li key={i} role="none">
                      <button
                        type="button"
                        role="menuitem"
                        aria-disabled={enabled ? undefined : true}
                        tabIndex={-1}
                        title={refused ?? undefined}
                        className={enabled ? 'menu-entry' : 'menu-entry is-greyed'}
                        onClick={() => choose(entry)}
                        onKeyDown={(e) => onItemKey(e, index)}
                      >
                        <span className="menu-label">{entry.label}</span>
                        {entry.shortcut && <span className="menu-shortcut">{entry.shortcut}</span>}
                      </button>
                    </li>
                  );
                })}
              </ul>
              {hasGreyed(menu) && <p className="menu-note">{GREYED_NOTE}</p>}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
