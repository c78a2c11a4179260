// Expenses (actual cost) of the open project: the rows with rejected ones
// struck through, a BOQ item selector, the actual cost per category and in
// all, and the expense form.
import { useEffect, useMemo, useState } from 'react';
import { onCommand } from '../../api/bus';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { ItemRow } from '../../api/boq';
import type { CostCategory, ExpenseRow } from '../../api/site';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { BoqItemPicker } from '../../components/BoqItemPicker';
import { ConfirmDelete } from '../../components/ConfirmDelete';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
import { SelectField, TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { localDateText } from '../../components/localDate';
import { labelOf, optionsOf } from '../../components/statusLabels';
import { EXPENSES_FOOTNOTE, actualTotals, categoryName, rowsOfItem } from './logic';
import '../../styles/site.css';
import { loadBoqIn } from '../../app/useBoqItems';

export function ExpensesWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="expenses" />;
  return <ExpensesScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

const itemText = (item: ItemRow | undefined) => (item ? `${item.ref} ${item.description}`.trim() : '—');

function ExpensesScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('expenses');
  const data = useProjectData<ExpenseRow[]>(projectId, async (id) => unwrapResult(await api.listExpenses(id)));
  const [items, setItems] = useState<ItemRow[]>([]);
  const [categories, setCategories] = useState<CostCategory[]>([]);
  const [itemFilter, setItemFilter] = useState<number | null>(null);
  const [editing, setEditing] = useState<ExpenseRow | null>(null);
  const [deleting, setDeleting] = useState<ExpenseRow | null>(null);

  useEffect(() => {
    let live = true;
    void (async () => {
      const [boq, cats] = await Promise.all([loadBoqIn('expenses', projectId), api.costCategories(projectId)]);
      if (!live) return;
      setItems(boq.status === 'ok' ? boq.data.items : []);
      setCategories(cats.status === 'ok' ? cats.data : []);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [projectId]);

  useEffect(() => onCommand((name) => name === 'refresh' && void data.reload(), 'expenses'), [data.reload]);

  const byId = useMemo(() => new Map(items.map((i) => [i.id, i])), [items]);
  const shown = useMemo(() => rowsOfItem(data.data ?? [], itemFilter), [data.data, itemFilter]);
  const totals = useMemo(() => actualTotals(shown, categories), [shown, categories]);

  // The figures are as wide as their widest; the texts give way to them.
  const money = (key: 'budget' | 'actual' | 'remaining', header: string): Column<ExpenseRow> => ({
    key,
    header,
    width: 90,
    fit: true,
    align: 'right',
    value: (r) => r[key] ?? null,
    render: (r) => formatMoney(r[key]),
  });
  const columns: Column<ExpenseRow>[] = [
    { key: 'date', header: 'Date', width: 96, fit: true, value: (r) => r.date },
    { key: 'item', header: 'BOQ item', width: 90, grow: true, value: (r) => (r.itemId == null ? '—' : itemText(byId.get(r.itemId))) },
    { key: 'category', header: 'Category', width: 90, value: (r) => categoryName(categories, r.costCategory) },
    { key: 'description', header: 'Description', width: 90, grow: true, value: (r) => r.description },
    { key: 'vendor', header: 'Vendor', width: 80, grow: true, value: (r) => r.vendor },
    { key: 'docRef', header: 'Document', width: 80, fit: true, value: (r) => r.docRef },
    money('budget', 'Budget'),
    money('actual', 'Actual'),
    money('remaining', 'Remaining'),
    { key: 'status', header: 'Status', width: 84, fit: true, value: (r) => labelOf('expense', r.status) },
  ];
  if (writable) {
    columns.push({
      key: 'delete',
      header: '',
      width: 76,
      fit: true,
      value: () => null,
      render: (r) => (
        <button
          type="button"
          className="btn btn-small"
          onClick={(e) => {
            e.stopPropagation();
            setDeleting(r);
          }}
        >
          Delete
        </button>
      ),
    });
  }

  const newExpense = () =>
    setEditing({
      id: null,
      itemId: itemFilter,
      costCategory: 'material',
      description: '',
      vendor: '',
      docRef: '',
      date: localDateText(),
      budget: null,
      actual: '0',
      remaining: null,
      status: 'approved',
    });

  return (
    <div className="site-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Expenses">
        <BoqItemPicker label="BOQ item" className="site-item-filter item-picker-inline" items={items} value={itemFilter} onChange={setItemFilter} noneLabel="(all items)" />
        {writable && (
          <button type="button" className="btn btn-primary" onClick={newExpense}>
            New expense
          </button>
        )}
      </div>
      <div className="site-totals" aria-label="Actual cost">
        {totals.byCategory.map(([name, amount]) => (
          <span key={name}>
            {name}: {formatMoney(amount)}
          </span>
        ))}
        <strong>Actual cost: {formatMoney(totals.total)}</strong>
      </div>
      <ErrorText text={editing || deleting ? '' : data.error} />
      <div className="grid-frame">
        <DataGrid
          label="Expenses"
          columns={columns}
          rows={shown}
          rowKey={(r) => r.id ?? 0}
          rowClassName={(r) => (r.status === 'rejected' ? 'site-struck' : '')}
          onActivate={writable ? (r) => setEditing({ ...r }) : undefined}
          empty="No expenses yet."
        />
      </div>
      <p className="muted">{EXPENSES_FOOTNOTE}</p>
      {editing && (
        <ExpenseDialog
          initial={editing}
          items={items}
          categories={categories}
          error={data.error}
          onClose={() => setEditing(null)}
          onSave={async (e) => {
            if (await data.change((v) => api.saveExpense(projectId, v, e))) setEditing(null);
          }}
        />
      )}
      {deleting && deleting.id !== null && (
        <ConfirmDelete
          title="Delete expense"
          message={`Delete ${deleting.description || 'this expense'} (${formatMoney(deleting.actual)})?`}
          onClose={() => setDeleting(null)}
          onConfirm={() => void data.change((v) => api.deleteExpense(deleting.id!, v))}
        />
      )}
    </div>
  );
}

function ExpenseDialog({
  initial,
  items,
  categories,
  error,
  onClose,
  onSave,
}: {
  initial: ExpenseRow;
  items: ItemRow[];
  categories: CostCategory[];
  error: string;
  onClose: () => void;
  onSave: (e: ExpenseRow) => Promise<void>;
}) {
  const [e, setE] = useState(initial);
  const set = (patch: Partial<ExpenseRow>) => setE({ ...e, ...patch });
  const save = async () => {
    const blankIsNull = (t?: string | null) => (t == null || t.trim() === '' ? null : t);
    await onSave({ ...e, budget: blankIsNull(e.budget), remaining: blankIsNull(e.remaining) });
  };
  const seen = new Set<string>();
  const categoryOptions = categories.filter((c) => !seen.has(c.key) && seen.add(c.key)).map((c) => ({ value: c.key, label: c.name }));
  if (!seen.has(e.costCategory)) categoryOptions.push({ value: e.costCategory, label: e.costCategory });
  return (
    <FormDialog title={initial.id === null ? 'New expense' : 'Edit expense'} onClose={onClose} width={600} onConfirm={save}>
      <div className="site-form">
        <BoqItemPicker label="BOQ item" className="site-form-wide" items={items} value={e.itemId ?? null} onChange={(itemId) => set({ itemId })} noneLabel="(no BOQ item)" />
        <SelectField label="Cost category" value={e.costCategory} onChange={(costCategory) => set({ costCategory })} options={categoryOptions} />
        <TextField label="Date" type="date" value={e.date} onChange={(date) => set({ date })} />
        <SelectField label="Status" value={e.status} onChange={(v) => set({ status: v as ExpenseRow['status'] })} options={optionsOf('expense')} />
        <TextField label="Description" value={e.description} onChange={(description) => set({ description })} autoFocusFirst />
        <TextField label="Vendor" value={e.vendor} onChange={(vendor) => set({ vendor })} />
        <TextField label="Document ref." value={e.docRef} onChange={(docRef) => set({ docRef })} />
        <TextField label="Budget" inputMode="decimal" value={e.budget ?? ''} onChange={(budget) => set({ budget })} />
        <TextField label="Actual" inputMode="decimal" value={e.actual} onChange={(actual) => set({ actual })} />
        <TextField label="Remaining" inputMode="decimal" value={e.remaining ?? ''} onChange={(remaining) => set({ remaining })} />
      </div>
      <ErrorText text={error} />
    </FormDialog>
  );
}
