// "My rate library": the workspace's rates searched by description, code or
// tags 200 ms after typing stops, the "Library rate" form, new rates,
// deleting and importing a workbook of rates (for writers).
import { useCallback, useEffect, useRef, useState } from 'react';
import { openDialog } from '../../api/bridge';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { LibraryRate } from '../../api/pricing';
import { useApp } from '../../app/AppContext';
import { canWriteFor } from '../../app/access';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { formatRate } from '../../components/decimalText';
import { TextField } from '../../components/Field';

export const SEARCH_DELAY_MS = 200;
const NEW_RATE: LibraryRate = { id: null, code: '', description: '', unit: '', rate: '0', currency: '', source: '', date: null, tags: '' };

export function RateLibraryDialog({ onClose }: { onClose: () => void }) {
  const { session } = useApp();
  const writable = canWriteFor(session, 'boq_pricing');
  const [query, setQuery] = useState('');
  const [rows, setRows] = useState<LibraryRate[]>([]);
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<LibraryRate | null>(null);
  const queryRef = useRef(query);
  queryRef.current = query;

  const load = useCallback(async () => {
    try {
      setRows(unwrapResult(await api.listRateLibrary(queryRef.current)) as LibraryRate[]);
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => void load(), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, load]);

  /** A change, then the list read again; answers whether it worked. */
  const change = async (run: () => Promise<CommandResult<unknown>>) => {
    try {
      unwrapResult(await run());
    } catch (e) {
      setError(errorText(e));
      return false;
    }
    await load();
    return true;
  };

  const importRates = async () => {
    const path = await openDialog({ filters: [{ name: 'Excel workbook', extensions: ['xlsx', 'xls'] }] });
    if (path) await change(() => api.importRateLibrary(path));
  };

  return (
    <Dialog
      title="My rate library"
      width={820}
      onClose={onClose}
      actions={
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="pricing-library-bar">
        <input
          type="search"
          aria-label="Search the rate library"
          placeholder="Search description, code or tags"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          data-autofocus=""
        />
        {writable && (
          <button type="button" className="btn" onClick={() => setEditing({ ...NEW_RATE })}>
            New rate
          </button>
        )}
        {writable && (
          <button type="button" className="btn" onClick={() => void importRates()}>
            Import…
          </button>
        )}
      </div>
      <ErrorText text={editing ? '' : error} />
      <div className="pricing-library-list">
        <table className="pricing-table" aria-label="Rate library">
          <thead>
            <tr>
              <th>Code</th>
              <th>Description</th>
              <th>Unit</th>
              <th className="num">Rate</th>
              <th>Source</th>
              {writable && <th />}
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.id} onDoubleClick={() => writable && setEditing({ ...row })}>
                <td>{row.code}</td>
                <td className="pricing-description">{row.description}</td>
                <td>{row.unit}</td>
                <td className="num">{formatRate(row.rate)}</td>
                <td>{row.source}</td>
                {writable && (
                  <td>
                    <button
                      type="button"
                      className="btn"
                      aria-label={`Delete ${row.description}`}
                      onClick={() => void change(() => api.deleteLibraryRate(row.id ?? 0))}
                    >
                      Delete
                    </button>
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {editing && (
        <LibraryRateForm
          initial={editing}
          error={error}
          onClose={() => {
            setError('');
            setEditing(null);
          }}
          onSave={async (rate) => {
            if (await change(() => api.saveLibraryRate(rate))) setEditing(null);
          }}
        />
      )}
    </Dialog>
  );
}

function LibraryRateForm({ initial, error, onClose, onSave }: { initial: LibraryRate; error: string; onClose: () => void; onSave: (rate: LibraryRate) => Promise<void> }) {
  const [rate, setRate] = useState(initial);
  const field = (key: 'code' | 'unit' | 'rate' | 'description' | 'source' | 'tags') => (value: string) => setRate({ ...rate, [key]: value });
  return (
    <FormDialog title="Library rate" onClose={onClose} onConfirm={() => onSave(rate)}>
      <TextField label="Code" value={rate.code} onChange={field('code')} autoFocusFirst />
      <TextField label="Unit" value={rate.unit} onChange={field('unit')} />
      <TextField label="Rate" value={rate.rate} onChange={field('rate')} inputMode="decimal" />
      <TextField label="Description" value={rate.description} onChange={field('description')} />
      <TextField label="Source" value={rate.source} onChange={field('source')} />
      <TextField label="Tags" value={rate.tags} onChange={field('tags')} />
      <ErrorText text={error} />
    </FormDialog>
  );
}
