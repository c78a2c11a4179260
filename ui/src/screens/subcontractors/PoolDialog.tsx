// The workspace's subcontractor pool: members added, edited and deleted
// outside the project's version (the pool has none).
import { useState } from 'react';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { Subcontractor } from '../../api/subcontracts';
import { DataGrid } from '../../components/DataGrid';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { SelectField, TextField } from '../../components/Field';

const EMPTY: Subcontractor = { id: null, name: '', trade: '', contact: '', phone: '', email: '', crNo: '', vatNo: '', rating: 0, notes: '' };

export function PoolDialog({ writable, pool, reload, onClose }: { writable: boolean; pool: Subcontractor[]; reload: () => Promise<void>; onClose: () => void }) {
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<Subcontractor | null>(null);
  const remove = async (id: number) => {
    try {
      unwrapResult(await api.deleteSubcontractor(id));
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
    await reload();
  };
  return (
    <Dialog
      title="Subcontractor pool"
      width={820}
      onClose={onClose}
      actions={
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      }
    >
      {writable && (
        <button type="button" className="btn" onClick={() => setEditing({ ...EMPTY })}>
          New subcontractor
        </button>
      )}
      <ErrorText text={error} />
      <DataGrid<Subcontractor>
        label="Subcontractor pool"
        rows={pool}
        rowKey={(m) => m.id ?? 0}
        onActivate={writable ? (m) => setEditing(m) : undefined}
        empty="The pool is empty."
        columns={[
          { key: 'name', header: 'Name', value: (m) => m.name, width: 140, grow: true },
          { key: 'trade', header: 'Trade', value: (m) => m.trade, width: 100 },
          { key: 'contact', header: 'Contact', value: (m) => m.contact, width: 100 },
          { key: 'phone', header: 'Phone', value: (m) => m.phone, width: 90 },
          { key: 'cr', header: 'CR no.', value: (m) => m.crNo, width: 80 },
          { key: 'vat', header: 'VAT no.', value: (m) => m.vatNo, width: 80 },
          { key: 'rating', header: 'Rating', value: (m) => m.rating, width: 70, render: (m) => '★'.repeat(m.rating) },
          ...(writable
            ? [
                {
                  key: 'delete',
                  header: '',
                  value: () => '',
                  width: 70,
                  render: (m: Subcontractor) => (
                    <button type="button" className="btn" onClick={() => void remove(m.id ?? 0)}>
                      Delete
                    </button>
                  ),
                },
              ]
            : []),
        ]}
      />
      {editing && (
        <SubcontractorDialog
          member={editing}
          onClose={() => setEditing(null)}
          save={async (m) => {
            try {
              unwrapResult(await api.saveSubcontractor(m));
              setError('');
              await reload();
              setEditing(null);
            } catch (e) {
              setError(errorText(e));
            }
          }}
        />
      )}
    </Dialog>
  );
}

function SubcontractorDialog({ member, onClose, save }: { member: Subcontractor; onClose: () => void; save: (m: Subcontractor) => Promise<void> }) {
  const [form, setForm] = useState(member);
  const set = <K extends keyof Subcontractor>(key: K, value: Subcontractor[K]) => setForm((f) => ({ ...f, [key]: value }));
  return (
    <Dialog
      title={member.name || 'New subcontractor'}
      width={560}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void save(form)}>
            Save
          </button>
        </>
      }
    >
      <div className="sc-form">
        <div className="sc-wide">
          <TextField label="Name" value={form.name} onChange={(v) => set('name', v)} autoFocusFirst />
        </div>
        <TextField label="Trade" value={form.trade} onChange={(v) => set('trade', v)} />
        <SelectField
          label="Rating (0–5)"
          value={String(form.rating)}
          onChange={(v) => set('rating', Number(v))}
          options={[0, 1, 2, 3, 4, 5].map((n) => ({ value: String(n), label: n === 0 ? '—' : '★'.repeat(n) }))}
        />
        <TextField label="Contact person" value={form.contact} onChange={(v) => set('contact', v)} />
        <TextField label="Phone" value={form.phone} onChange={(v) => set('phone', v)} />
        <TextField label="Email" value={form.email} onChange={(v) => set('email', v)} />
        <TextField label="CR no." value={form.crNo} onChange={(v) => set('crNo', v)} />
        <TextField label="VAT no." value={form.vatNo} onChange={(v) => set('vatNo', v)} />
        <div className="sc-wide">
          <TextField label="Notes" value={form.notes} onChange={(v) => set('notes', v)} />
        </div>
      </div>
    </Dialog>
  );
}
