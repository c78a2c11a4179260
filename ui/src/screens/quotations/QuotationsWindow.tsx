// The quotation comparison of the open project: the packages with their
// lowest suppliers, and one package's price grid with the suppliers' totals
// as the core computed them; new packages, BOQ items, suppliers, prices,
// the recommendation and adopting a supplier's rates into the BOQ.
import { useEffect, useState } from 'react';
import type { ItemRow } from '../../api/boq';
import { onCommand } from '../../api/bus';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { PackageRow, PackageView, SupplierInput, SupplierView } from '../../api/quotes';
import { useApp } from '../../app/AppContext';
import { canWriteFor } from '../../app/access';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { NeedsProject } from '../../components/NeedsProject';
import { TextField } from '../../components/Field';
import { figureInputWidth, formatMoney, formatNumber, formatRate } from '../../components/decimalText';
import { labelOf } from '../../components/statusLabels';
import { EMPTY_PACKAGE, FOOTNOTE, adoptedText, cellKey, lowestText, pluggedText, priceEdits, supplierHeading } from './logic';
import './quotations.css';
import { loadBoqIn } from '../../app/useBoqItems';

export function QuotationsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="quotation comparison" />;
  return <QuotationsScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

interface Loaded {
  rows: PackageRow[];
  view: PackageView | null;
}

type Editing =
  | { kind: 'package' }
  | { kind: 'items' }
  | { kind: 'supplier'; supplier: SupplierInput }
  | { kind: 'adopt'; supplier: SupplierView };

function QuotationsScreen({ projectId }: { projectId: number }) {
  const { session } = useApp();
  const writable = canWriteFor(session, 'quotations');
  const [selected, setSelected] = useState<number | null>(null);
  const [pending, setPending] = useState<Map<string, string>>(new Map());
  const [editing, setEditing] = useState<Editing | null>(null);
  const [notice, setNotice] = useState('');
  const data = useProjectData<Loaded>(projectId, async (id) => {
    const rows = unwrapResult(await api.listQuotePackages(id));
    let view: PackageView | null = null;
    if (selected !== null && rows.some((row) => row.id === selected)) view = unwrapResult(await api.getQuotePackage(selected));
    return { rows, view };
  });

  useEffect(() => {
    void data.reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
  const { reload } = data;
  useEffect(() => onCommand((name) => name === 'refresh' && void reload(), 'quotations'), [reload]);

  const view = data.data?.view ?? null;
  const packageId = view?.package.id ?? null;

  /** A change of the window: the list and the open package are read again after it. */
  const change = async <T,>(run: (version: number) => Promise<CommandResult<T>>, done?: (value: T) => void) => {
    setNotice('');
    return data.change(async (version) => {
      const result = await run(version);
      if (result.status === 'ok') done?.(result.data);
      return result;
    });
  };

  const savePrices = async () => {
    if (packageId === null) return;
    if (await change((v) => api.setQuotePrices(packageId, v, priceEdits(pending)))) setPending(new Map());
  };

  const recommend = (supplier: SupplierView) => {
    if (!view || packageId === null) return;
    void change((v) => api.saveQuotePackage(projectId, v, { ...view.package, recommended: supplier.input.id }));
  };

  return (
    <div className="quotations-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Quotations">
        {writable && (
          <button type="button" className="btn btn-primary" onClick={() => setEditing({ kind: 'package' })}>
            New package
          </button>
        )}
        {writable && view && (
          <button type="button" className="btn" onClick={() => setEditing({ kind: 'items' })}>
            Add BOQ items…
          </button>
        )}
        {writable && view && (
          <button
            type="button"
            className="btn"
            onClick={() => setEditing({ kind: 'supplier', supplier: { id: null, name: '', subcontractorId: null, discountPct: '0', notes: '' } })}
          >
            Add supplier
          </button>
        )}
        {pending.size > 0 && (
          <button type="button" className="btn btn-primary" onClick={() => void savePrices()}>
            Save prices
          </button>
        )}
      </div>
      <ErrorText text={editing ? '' : data.error} />
      {notice && (
        <p className="quotations-notice" role="status">
          {notice}
        </p>
      )}
      <div className="quotations-panes">
        <PackageList rows={data.data?.rows ?? []} selected={selected} onSelect={(id) => { setPending(new Map()); setSelected(id); }} />
        <div className="quotations-detail">
          {!view ? (
            <p className="muted">Select a package.</p>
          ) : (
            <PriceGrid
              view={view}
              writable={writable}
              pending={pending}
              onType={(key, text) => setPending((old) => new Map(old).set(key, text))}
              onEditSupplier={(s) => setEditing({ kind: 'supplier', supplier: { ...s.input } })}
              onRecommend={recommend}
              onAdopt={(s) => setEditing({ kind: 'adopt', supplier: s })}
            />
          )}
          <p className="quotations-footnote muted">{FOOTNOTE}</p>
        </div>
      </div>
      {editing?.kind === 'package' && (
        <NewPackageDialog
          error={data.error}
          onClose={() => setEditing(null)}
          onCreate={async (name) => {
            let created: number | null = null;
            const done = await change(
              (v) => api.saveQuotePackage(projectId, v, { id: null, name, notes: '', status: 'open', recommended: null }),
              (id) => (created = id),
            );
            if (done) {
              setEditing(null);
              setPending(new Map());
              setSelected(created);
            }
          }}
        />
      )}
      {editing?.kind === 'items' && packageId !== null && (
        <AddItemsDialog
          projectId={projectId}
          error={data.error}
          onClose={() => setEditing(null)}
          onAdd={async (ids) => {
            if (await change((v) => api.addQuoteItems(packageId, v, ids))) setEditing(null);
          }}
        />
      )}
      {editing?.kind === 'supplier' && packageId !== null && (
        <SupplierDialog
          initial={editing.supplier}
          error={data.error}
          onClose={() => setEditing(null)}
          onSave={async (supplier) => {
            if (await change((v) => api.saveQuoteSupplier(packageId, v, supplier))) setEditing(null);
          }}
        />
      )}
      {editing?.kind === 'adopt' && packageId !== null && (
        <AdoptDialog
          supplier={editing.supplier}
          error={data.error}
          onClose={() => setEditing(null)}
          onAdopt={async (markup) => {
            let count = 0;
            const done = await change((v) => api.adoptQuotes(packageId, v, editing.supplier.input.id ?? 0, markup), (n) => (count = n));
            if (done) {
              setEditing(null);
              setNotice(adoptedText(count));
            }
          }}
        />
      )}
    </div>
  );
}

function PackageList({ rows, selected, onSelect }: { rows: PackageRow[]; selected: number | null; onSelect: (id: number) => void }) {
  return (
    <div className="quotations-list">
      <table className="quotations-table" aria-label="Packages">
        <thead>
          <tr>
            <th>Package</th>
            <th className="num">Suppliers</th>
            <th>Lowest</th>
            <th>Status</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && (
            <tr>
              <td colSpan={4} className="muted">
                No packages yet.
              </td>
            </tr>
          )}
          {rows.map((row) => (
            <tr key={row.id} className={row.id === selected ? 'is-selected' : undefined} aria-selected={row.id === selected} onClick={() => onSelect(row.id)}>
              <td>
                <button type="button" className="link-button" onClick={() => onSelect(row.id)}>
                  {row.name}
                </button>
              </td>
              <td className="num">{row.suppliers}</td>
              <td>{lowestText(row)}</td>
              <td>{labelOf('quotePackage', row.status)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

interface PriceGridProps {
  view: PackageView;
  writable: boolean;
  pending: ReadonlyMap<string, string>;
  onType: (key: string, text: string) => void;
  onEditSupplier: (supplier: SupplierView) => void;
  onRecommend: (supplier: SupplierView) => void;
  onAdopt: (supplier: SupplierView) => void;
}

function PriceGrid({ view, writable, pending, onType, onEditSupplier, onRecommend, onAdopt }: PriceGridProps) {
  const { suppliers, lines } = view;
  const recommended = view.package.recommended ?? null;
  // Every rate input is as wide as the longest rate or text typed, so each shows whole.
  const rateWidth = figureInputWidth([...lines.flatMap((line) => line.rates.map((rate) => formatRate(rate))), ...pending.values()]);
  return (
    <div className="quotations-grid">
      <h2 className="quotations-heading">{view.package.name}</h2>
      {lines.length === 0 && <p className="muted">{EMPTY_PACKAGE}</p>}
      <div className="table-frame">
      <table className="quotations-table" aria-label="Price grid">
        <thead>
          <tr>
            <th>Item</th>
            <th>Description</th>
            <th>Unit</th>
            <th className="num">Qty</th>
            <th className="num">BOQ rate</th>
            {suppliers.map((s) => (
              <th
                key={s.input.id}
                className={s.lowest ? 'num quote-supplier is-lowest' : 'num quote-supplier'}
                title={writable ? 'Double-click to edit the supplier' : undefined}
                onDoubleClick={() => writable && onEditSupplier(s)}
              >
                {supplierHeading(s, recommended)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {lines.map((line) => (
            <tr key={line.id}>
              <td>{line.itemRef ?? ''}</td>
              <td className="quote-description">{line.description}</td>
              <td>{line.unit}</td>
              <td className="num">{formatNumber(line.qty)}</td>
              <td className="num">{formatRate(line.boqRate)}</td>
              {suppliers.map((s, column) => {
                const key = cellKey(line.id ?? 0, s.input.id ?? 0);
                return (
                  <td key={key} className="num">
                    <input
                      className={line.lowest === column ? 'quote-rate is-line-lowest' : 'quote-rate'}
                      style={{ width: rateWidth }}
                      aria-label={`${s.input.name} rate of ${line.itemRef ?? line.description}`}
                      placeholder="—"
                      disabled={!writable}
                      value={pending.get(key) ?? formatRate(line.rates[column])}
                      onChange={(e) => onType(key, e.target.value)}
                    />
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <th colSpan={5}>Quoted</th>
            {suppliers.map((s) => (
              <td key={s.input.id} className="num">
                {formatMoney(s.quoted)}
              </td>
            ))}
          </tr>
          <tr>
            <th colSpan={5}>Plugged (missing prices)</th>
            {suppliers.map((s) => (
              <td key={s.input.id} className="num">
                {pluggedText(s)}
              </td>
            ))}
          </tr>
          <tr>
            <th colSpan={5}>Normalised (after discount)</th>
            {suppliers.map((s) => (
              <td key={s.input.id} className={s.lowest ? 'num is-lowest' : 'num'}>
                {formatMoney(s.normalised)}
              </td>
            ))}
          </tr>
          {writable && (
            <tr>
              <td colSpan={5} />
              {suppliers.map((s) => (
                <td key={s.input.id} className="quote-actions">
                  <button type="button" className="btn" aria-label={`Recommend ${s.input.name}`} onClick={() => onRecommend(s)}>
                    Recommend
                  </button>
                  <button type="button" className="btn" aria-label={`Adopt ${s.input.name}`} onClick={() => onAdopt(s)}>
                    Adopt
                  </button>
                </td>
              ))}
            </tr>
          )}
        </tfoot>
      </table>
      </div>
    </div>
  );
}

function NewPackageDialog({ error, onClose, onCreate }: { error: string; onClose: () => void; onCreate: (name: string) => Promise<void> }) {
  const [name, setName] = useState('');
  return (
    <FormDialog title="New package" onClose={onClose} confirm="Create" onConfirm={() => onCreate(name)}>
      <TextField label="Package (trade)" value={name} onChange={setName} autoFocusFirst />
      <ErrorText text={error} />
    </FormDialog>
  );
}

function AddItemsDialog({ projectId, error, onClose, onAdd }: { projectId: number; error: string; onClose: () => void; onAdd: (ids: number[]) => Promise<void> }) {
  const [items, setItems] = useState<ItemRow[]>([]);
  const [loadError, setLoadError] = useState('');
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const boq = unwrapResult(await loadBoqIn('quotations', projectId));
        if (live) setItems(boq.items.filter((item) => !item.isSummary));
      } catch (e) {
        if (live) setLoadError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [projectId]);
  const toggle = (id: number) =>
    setTicked((old) => {
      const next = new Set(old);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const ids = items.filter((item) => ticked.has(item.id)).map((item) => item.id);
  return (
    <FormDialog
      title="Add BOQ items"
      width={640}
      onClose={onClose}
      confirm={<>Add {ids.length}</>}
      disabled={ids.length === 0}
      onConfirm={async () => {
        await onAdd(ids);
        setTicked(new Set());
      }}
    >
      <ErrorText text={loadError || error} />
      <div className="quotations-items">
        {items.map((item) => (
          <label key={item.id} className="quotations-item">
            <input type="checkbox" checked={ticked.has(item.id)} onChange={() => toggle(item.id)} />
            <span className="quotations-item-ref">{item.ref}</span>
            <span>{item.description}</span>
          </label>
        ))}
      </div>
    </FormDialog>
  );
}

function SupplierDialog({ initial, error, onClose, onSave }: { initial: SupplierInput; error: string; onClose: () => void; onSave: (s: SupplierInput) => Promise<void> }) {
  const [supplier, setSupplier] = useState(initial);
  return (
    <FormDialog title={initial.id === null ? 'New supplier' : initial.name} onClose={onClose} onConfirm={() => onSave(supplier)}>
      <TextField label="Supplier" value={supplier.name} onChange={(name) => setSupplier({ ...supplier, name })} autoFocusFirst />
      <TextField label="Discount %" value={supplier.discountPct} onChange={(discountPct) => setSupplier({ ...supplier, discountPct })} />
      <TextField label="Notes / qualifications" value={supplier.notes} onChange={(notes) => setSupplier({ ...supplier, notes })} />
      <ErrorText text={error} />
    </FormDialog>
  );
}

function AdoptDialog({ supplier, error, onClose, onAdopt }: { supplier: SupplierView; error: string; onClose: () => void; onAdopt: (markup: string) => Promise<void> }) {
  const [markup, setMarkup] = useState('0');
  const name = supplier.input.name;
  return (
    <FormDialog title={`Adopt ${name}'s rates`} onClose={onClose} confirm="Adopt" onConfirm={() => onAdopt(markup)}>
      <p>Set the BOQ rates of the linked items to {name}'s rates plus a markup.</p>
      <TextField label="Markup %" value={markup} onChange={setMarkup} autoFocusFirst />
      <ErrorText text={error} />
    </FormDialog>
  );
}
