// The "Layouts" dialog: the saved layouts of the BOQ window, personal or
// shared on the project, opened, saved over, deleted, and the current
// arrangement saved under a new name.
import { useCallback, useEffect, useState } from 'react';
import type { Layout } from '../../api/boq';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { Dialog } from '../../components/Dialog';
import { useAction } from '../../components/useAction';
import { ErrorText } from '../../components/ErrorText';
import { CheckField } from '../../components/Field';
import { layoutRecord, settingsFromLayout, type BoqSettings } from './settings';

export const UNREADABLE_LAYOUT = 'This layout could not be read.';

export interface LayoutsProps {
  projectId: number;
  settings: BoqSettings;
  /** Write access to the BOQ: only then are shared layouts made, saved over and deleted. */
  writable: boolean;
  onOpen: (settings: BoqSettings) => void;
  /** A layout that cannot be read was chosen. */
  onUnreadable: () => void;
  onClose: () => void;
}

export function LayoutsDialog({ projectId, settings, writable, onOpen, onUnreadable, onClose }: LayoutsProps) {
  const [layouts, setLayouts] = useState<Layout[] | null>(null);
  const [name, setName] = useState('');
  const [shared, setShared] = useState(false);
  const [error, setError] = useState('');
  const { busy, run } = useAction();

  const reload = useCallback(async () => {
    try {
      setLayouts(unwrapResult(await api.listLayouts(projectId, 'boq')));
    } catch (e) {
      setError(errorText(e));
    }
  }, [projectId]);
  useEffect(() => {
    void reload();
  }, [reload]);

  const step = async (call: () => Promise<unknown>) =>
    (await run(async () => {
      setError('');
      try {
        await call();
        await reload();
        return true;
      } catch (e) {
        setError(errorText(e));
        return false;
      }
    })) ?? false;

  const open = (layout: Layout) => {
    const next = settingsFromLayout(layout);
    if (next) onOpen(next);
    else onUnreadable();
    onClose();
  };

  const saveNew = async () => {
    const record = layoutRecord(settings, { id: null, name, shared: writable && shared });
    if (await step(async () => unwrapResult(await api.saveLayout(projectId, record)))) setName('');
  };

  return (
    <Dialog
      title="Layouts"
      onClose={onClose}
      width={560}
      actions={
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      }
    >
      {layouts !== null && layouts.length === 0 && <p className="muted">No saved layouts yet.</p>}
      {layouts !== null && layouts.length > 0 && (
        <ul className="boq-layouts" aria-label="Saved layouts">
          {layouts.map((l) => {
            const mine = writable || !l.shared;
            return (
              <li key={l.id} className="boq-layout">
                <span className="boq-layout-name">
                  {l.name}
                  {l.shared && <span className="muted"> (project)</span>}
                </span>
                <button type="button" className="btn btn-small" aria-label={`Open ${l.name}`} onClick={() => open(l)}>
                  Open
                </button>
                {mine && (
                  <>
                    <button
                      type="button"
                      className="btn btn-small"
                      aria-label={`Save over ${l.name}`}
                      disabled={busy}
                      onClick={() => void step(async () => unwrapResult(await api.saveLayout(projectId, layoutRecord(settings, { id: l.id ?? null, name: l.name, shared: l.shared }))))}
                    >
                      Save over
                    </button>
                    <button
                      type="button"
                      className="btn btn-small"
                      aria-label={`Delete ${l.name}`}
                      disabled={busy}
                      onClick={() => void step(async () => unwrapResult(await api.deleteLayout(projectId, l.id ?? 0)))}
                    >
                      Delete
                    </button>
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <form
        className="boq-layout-save"
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim()) void saveNew();
        }}
      >
        <label htmlFor="boq-layout-name">Save current layout as</label>
        <div className="boq-inline-add">
          <input id="boq-layout-name" value={name} onChange={(e) => setName(e.target.value)} />
          {writable && <CheckField label=" Share with project" checked={shared} onChange={setShared} />}
          <button type="submit" className="btn" disabled={busy || !name.trim()}>
            Save
          </button>
        </div>
      </form>
      <ErrorText text={error} />
      <p className="muted boq-note">Layouts store columns, grouping, sorting, filters and decimals.</p>
    </Dialog>
  );
}
