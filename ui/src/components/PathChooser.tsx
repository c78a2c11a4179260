import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { createRoot } from 'react-dom/client';
import type { DialogKind } from '../api/transport';
import type { FolderListing, ListFolder } from '../api/http';
import { errorText } from '../api/errors';
import type { DialogOptions, FileFilter } from '../api/types';
import './PathChooser.css';

export interface PathChooserProps {
  kind: DialogKind;
  options: DialogOptions;
  list: ListFolder;
  /** Called once: the chosen path, or null on cancel. */
  onDone: (path: string | null) => void;
}

function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

function splitPath(path: string): { folder: string; name: string } {
  const cut = path.lastIndexOf('/');
  if (cut < 0) return { folder: '', name: path };
  return { folder: cut === 0 ? '/' : path.slice(0, cut), name: path.slice(cut + 1) };
}

/** True when the file name ends in one of the filter's extensions ("*" matches all). */
export function matchesFilter(name: string, filter: FileFilter | undefined): boolean {
  if (!filter) return true;
  const lower = name.toLowerCase();
  return filter.extensions.some((ext) => ext === '*' || lower.endsWith(`.${ext.toLowerCase()}`));
}

function filterLabel(filter: FileFilter): string {
  return `${filter.name} (${filter.extensions.map((ext) => `*.${ext}`).join(', ')})`;
}

/**
 * The path chooser of the browser page, standing in for the native open and save
 * dialogs. Folders are entered by a click or by typing their path; the file name
 * field takes a name in the shown folder or a full path.
 */
export function PathChooser({ kind, options, list, onDone }: PathChooserProps) {
  const titleId = useId();
  const filters = options.filters ?? [];
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [location, setLocation] = useState('');
  const [name, setName] = useState('');
  const [filterIndex, setFilterIndex] = useState(0);
  const [error, setError] = useState('');
  const nameRef = useRef<HTMLInputElement>(null);
  const done = useRef(false);

  const finish = (path: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(path);
  };

  const show = (next: FolderListing) => {
    setListing(next);
    setLocation(next.path);
    setError('');
  };

  const go = async (path: string | null) => {
    try {
      show(await list(path));
    } catch (e) {
      setError(errorText(e));
    }
  };

  // Start in the default path's folder (or the default path itself when it is one).
  useEffect(() => {
    let live = true;
    const start = async () => {
      const initial = options.defaultPath?.trim();
      if (initial) {
        // Only folders can be listed: a bare name, or a path ending in an extension of the filters, is a file.
        const ofFilter = filters.some((f) => matchesFilter(initial, { ...f, extensions: f.extensions.filter((ext) => ext !== '*') }));
        if (initial.includes('/') && !ofFilter) {
          try {
            const folder = await list(initial);
            if (live) show(folder);
            return;
          } catch {
            // Not a folder: a file in one.
          }
        }
        const { folder, name: file } = splitPath(initial);
        if (live) setName(file);
        if (folder) {
          try {
            const parent = await list(folder);
            if (live) show(parent);
            return;
          } catch {
            // Fall back to the home folder.
          }
        }
      }
      try {
        const home = await list(null);
        if (live) show(home);
      } catch (e) {
        if (live) setError(errorText(e));
      }
    };
    void start();
    nameRef.current?.focus();
    return () => {
      live = false;
    };
    // The chooser is shown once per request; its inputs do not change.
  }, []);

  const onLocation = (event: FormEvent) => {
    event.preventDefault();
    if (location.trim()) void go(location.trim());
  };

  const chosen = (): string | null => {
    const typed = name.trim();
    if (!typed) return null;
    if (typed.startsWith('/')) return typed;
    return listing ? joinPath(listing.path, typed) : null;
  };

  const onConfirm = (event: FormEvent) => {
    event.preventDefault();
    const path = chosen();
    if (path) finish(path);
  };

  const filter = filters[filterIndex];
  const entries = (listing?.entries ?? [])
    .filter((entry) => entry.dir || matchesFilter(entry.name, filter))
    .sort((a, b) => (a.dir === b.dir ? a.name.localeCompare(b.name) : a.dir ? -1 : 1));

  const confirmLabel = kind === 'open' ? 'Open' : 'Save';

  return (
    <div className="modal-backdrop" onKeyDown={(e) => e.key === 'Escape' && finish(null)}>
      <div className="modal path-chooser" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="modal-title">
          {options.title ?? (kind === 'open' ? 'Open a file' : 'Save as')}
        </h2>

        <form className="path-chooser-location" onSubmit={onLocation}>
          <label htmlFor={`${titleId}-location`}>Folder</label>
          <input
            id={`${titleId}-location`}
            value={location}
            onChange={(e) => setLocation(e.target.value)}
            spellCheck={false}
          />
          <button type="submit" className="btn">
            Go
          </button>
        </form>

        <ul className="path-chooser-entries" aria-label="Folder contents">
          {listing?.parent != null && (
            <li>
              <button type="button" className="entry entry-dir" onClick={() => void go(listing.parent)}>
                <span className="entry-icon" aria-hidden="true">↑</span>
                Up one folder
              </button>
            </li>
          )}
          {entries.map((entry) => (
            <li key={`${entry.dir ? 'd' : 'f'}:${entry.name}`}>
              <button
                type="button"
                className={entry.dir ? 'entry entry-dir' : 'entry entry-file'}
                aria-pressed={entry.dir ? undefined : entry.name === name}
                onClick={() => (entry.dir ? void go(joinPath(listing!.path, entry.name)) : setName(entry.name))}
                onDoubleClick={() => !entry.dir && finish(joinPath(listing!.path, entry.name))}
              >
                <span className="entry-icon" aria-hidden="true">{entry.dir ? '▸' : '·'}</span>
                <span className="entry-name">{entry.name}</span>
              </button>
            </li>
          ))}
          {listing && entries.length === 0 && <li className="entry-empty">This folder is empty.</li>}
        </ul>

        <form className="path-chooser-confirm" onSubmit={onConfirm}>
          <div className="field">
            <label htmlFor={`${titleId}-name`}>File name</label>
            <input
              id={`${titleId}-name`}
              ref={nameRef}
              value={name}
              onChange={(e) => setName(e.target.value)}
              spellCheck={false}
            />
          </div>
          {filters.length > 0 && (
            <div className="field">
              <label htmlFor={`${titleId}-type`}>File type</label>
              <select
                id={`${titleId}-type`}
                value={filterIndex}
                onChange={(e) => setFilterIndex(Number(e.target.value))}
              >
                {filters.map((f, i) => (
                  <option key={f.name} value={i}>
                    {filterLabel(f)}
                  </option>
                ))}
                <option value={filters.length}>All files</option>
              </select>
            </div>
          )}
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
          <div className="modal-actions">
            <button type="button" className="btn" onClick={() => finish(null)}>
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" disabled={chosen() === null}>
              {confirmLabel}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

/** Shows the chooser over the page and resolves with its answer. */
export function showPathChooser(kind: DialogKind, options: DialogOptions, list: ListFolder): Promise<string | null> {
  return new Promise((resolve) => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const onDone = (path: string | null) => {
      resolve(path);
      // Unmount after the click that closed the chooser has finished.
      queueMicrotask(() => {
        root.unmount();
        host.remove();
        previous?.focus();
      });
    };
    root.render(<PathChooser kind={kind} options={options} list={list} onDone={onDone} />);
  });
}
