import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BillRow, BoqView } from '../../../api/boq';
import { setTransport } from '../../../api/bridge';
import type { CommandResult } from '../../../api/client';
import type { Transport } from '../../../api/transport';
import type { DialogOptions } from '../../../api/types';
import { exportBoq, importUpdates, type WorkbookStore } from './flows';
import { ImportBoqDialog } from './ImportBoqDialog';
import { useWorkbook } from './useWorkbook';
import { billNote, exportFileName, fileNameOf, updatedText, type ImportPreview } from './workbook';

const bill = (id: number, no: string): BillRow => ({
  id, no, name: `Bill ${no}`, kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', sort: id, amount: '0', items: 0, rule: null,
});

const view = (version: number): BoqView => ({
  projectId: 7, version, currency: 'EUR', bills: [bill(1, 'B1')], items: [], canUndo: true, canRedo: false, duplicates: {},
  totals: { original: '0', variations: '0', revised: '0', fromBaseline: false },
});

const row = (billNo: string, ref: string) => ({
  billNo, ref, description: `Item ${ref}`, unit: 'm3', qty: '1200.50', rate: '45.5', remarks: '', isSubItem: false, isSummary: false,
});

const preview: ImportPreview = {
  rows: [row('b1', '001'), row('b1', '002'), row('C', '001')],
  bills: [
    { no: 'b1', name: 'Substructure', items: 2, computed: '108090.45', stated: '108090.4' },
    { no: 'C', name: 'Roofing', items: 1, computed: '54045.23', stated: '' },
  ],
  findings: [
    { severity: 'warning', area: 'Bill C row 9', text: 'The amount differs from qty × rate.', fix: 'Check the rate.' },
    { severity: 'info', area: 'Summary', text: 'No BOQ header row found; sheet skipped.', fix: '' },
  ],
};

/** A transport whose file dialogs answer `chosen` and whose commands answer from `answers`. */
function fakeShell(chosen: string | null, answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const dialogs: { kind: string; options: DialogOptions }[] = [];
  const transport: Transport = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args: args as Record<string, unknown> });
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args as Record<string, unknown>);
    },
    listen: () => () => {},
    dialog: async (kind, options) => {
      dialogs.push({ kind, options });
      return chosen;
    },
    openUrl: async () => {},
    updater: async () => null,
    restart: async () => {},
  };
  setTransport(transport);
  return { calls, dialogs };
}

/** A view store holding `version` that runs calls as the screen's store does, minus the conflict dialog. */
function fakeStore(version = 3) {
  const state = { view: null as BoqView | null, error: '' };
  const store: WorkbookStore = {
    run: async (call) => {
      const r = await call(version);
      if (r.status === 'ok') state.view = r.data;
      else state.error = r.error.message;
      return r.status === 'ok';
    },
    runRaw: <T,>(call: (v: number) => Promise<CommandResult<T>>) => call(version),
    setView: (v) => (state.view = v),
    setError: (t) => (state.error = t),
  };
  return { store, state };
}

describe('workbook texts', () => {
  it.each([
    ['P-01', false, 'P-01 BOQ.xlsx'],
    ['P-01', true, 'P-01 BOQ (for editing).xlsx'],
  ])('proposes the export name for %s (editing %s)', (code, editing, name) => {
    expect(exportFileName(code, editing)).toBe(name);
  });

  it.each([
    ['/home/q/P BOQ.xlsx', 'P BOQ.xlsx'],
    ['C:\\Users\\q\\P BOQ.xlsx', 'P BOQ.xlsx'],
    ['P BOQ.xlsx', 'P BOQ.xlsx'],
  ])('names the file of %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it('says which previewed bills add to a bill of the project, numbers compared in upper case', () => {
    const bills = [bill(1, 'B1'), bill(2, 'Pre')];
    expect(['b1', 'PRE', 'B2', ''].map((no) => billNote(bills, no))).toEqual(['adds to bill B1', 'adds to bill Pre', 'new bill', 'new bill']);
  });

  it.each([
    [1, 0, '1 cell updated. Undo reverses the whole import.'],
    [0, 0, '0 cells updated. Undo reverses the whole import.'],
    [5, 2, '5 cells updated; 2 rows not found in this project. Undo reverses the whole import.'],
  ])('reports %i changed cells and %i unknown keys', (changedCells, unknownKeys, text) => {
    expect(updatedText({ changedCells, unknownKeys })).toBe(text);
  });
});

describe('the import preview dialog', () => {
  it('lists the bills with their totals as text and notes, the findings, and imports the preview unchanged', async () => {
    const onImport = vi.fn(async () => true);
    const onClose = vi.fn();
    render(<ImportBoqDialog preview={preview} bills={[bill(1, 'B1')]} onImport={onImport} onClose={onClose} />);
    const dialog = screen.getByRole('dialog', { name: 'Import BOQ — preview' });
    const grid = within(dialog).getByRole('grid', { name: 'Previewed bills' });
    const lines = within(grid)
      .getAllByRole('row')
      .slice(1)
      .map((r) => within(r).getAllByRole('gridcell').map((c) => c.textContent));
    expect(lines).toEqual([
      ['Substructure', '2', '108,090.45', '108,090.40', 'adds to bill B1'],
      ['Roofing', '1', '54,045.23', '', 'new bill'],
    ]);
    const findings = within(dialog).getAllByRole('listitem');
    expect(findings.map((f) => f.textContent)).toEqual([
      'Bill C row 9: The amount differs from qty × rate. Check the rate.',
      'Summary: No BOQ header row found; sheet skipped.',
    ]);
    expect(findings.map((f) => f.classList.contains('is-warning'))).toEqual([true, false]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Import 3 rows' }));
    expect(onImport).toHaveBeenCalledWith(preview);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('leaves a bill the reader found without quantities unticked, and imports only the ticked bills', async () => {
    const onImport = vi.fn(async () => true);
    const unpriced = { ...row('S', '1'), qty: '' };
    const finding = { severity: 'warning', area: 'Schedule', text: 'No quantities were found in sheet Schedule: check the column headers.', fix: '' };
    const mixed: ImportPreview = {
      rows: [row('b1', '001'), unpriced, { ...row('S', '2'), qty: '0' }, row('X', '9')],
      bills: [
        { no: 'b1', name: 'Substructure', items: 1, computed: '54045.23', stated: '' },
        { no: 's', name: 'Schedule', items: 2, computed: '0.00', stated: '0.00' },
        { no: 'E', name: 'Empty', items: 0, computed: '0.00', stated: '0.00' },
      ],
      findings: [finding],
    };
    render(<ImportBoqDialog preview={mixed} bills={[]} onImport={onImport} onClose={() => {}} />);
    const ticks = ['Substructure', 'Schedule', 'Empty'].map((name) => screen.getByRole('checkbox', { name: `Import ${name}` }) as HTMLInputElement);
    expect(ticks.map((t) => t.checked)).toEqual([true, false, true]);
    await userEvent.click(screen.getByRole('button', { name: 'Import 2 rows' }));
    expect(onImport).toHaveBeenLastCalledWith({ rows: [mixed.rows[0], mixed.rows[3]], bills: [mixed.bills[0], mixed.bills[2]], findings: [finding] });
    await userEvent.click(ticks[1]);
    await userEvent.click(screen.getByRole('button', { name: 'Import 4 rows' }));
    expect(onImport).toHaveBeenLastCalledWith(mixed);
  });

  it('stays open after a failed import and cannot import a preview without rows', async () => {
    const onClose = vi.fn();
    const { rerender } = render(<ImportBoqDialog preview={preview} bills={[]} onImport={async () => false} onClose={onClose} />);
    await userEvent.click(screen.getByRole('button', { name: 'Import 3 rows' }));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Import 3 rows' }).hasAttribute('disabled')).toBe(false);
    rerender(<ImportBoqDialog preview={{ rows: [], bills: [], findings: [] }} bills={[]} onImport={async () => true} onClose={onClose} />);
    expect(screen.getByRole('button', { name: 'Import 0 rows' }).hasAttribute('disabled')).toBe(true);
  });
});

describe('export', () => {
  it('proposes the name, passes the chosen path and reports the file name', async () => {
    const shell = fakeShell('/home/q/out/P-01 BOQ (for editing).xlsx', { export_boq_excel: () => null });
    const { store, state } = fakeStore();
    expect(await exportBoq(7, 'P-01', true, store)).toBe('Exported to P-01 BOQ (for editing).xlsx');
    expect(shell.dialogs).toEqual([{ kind: 'save', options: { defaultPath: 'P-01 BOQ (for editing).xlsx', filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] } }]);
    expect(shell.calls).toEqual([{ cmd: 'export_boq_excel', args: { projectId: 7, path: '/home/q/out/P-01 BOQ (for editing).xlsx', forEditing: true } }]);
    expect(state.error).toBe('');
  });

  it('does nothing when cancelled and puts a failure in the banner', async () => {
    const cancelled = fakeShell(null, {});
    expect(await exportBoq(7, 'P', false, fakeStore().store)).toBeNull();
    expect(cancelled.calls).toEqual([]);
    fakeShell('/x.xlsx', { export_boq_excel: () => Promise.reject({ kind: 'database', message: 'Could not write the workbook: disk full' }) });
    const { store, state } = fakeStore();
    expect(await exportBoq(7, 'P', false, store)).toBeNull();
    expect(state.error).toBe('Could not write the workbook: disk full');
  });
});

describe('update import', () => {
  it('sends the held version and the path, shows the answered view and the counts', async () => {
    const shell = fakeShell('/q/edited.xlsx', { import_boq_updates: () => ({ changedCells: 4, unknownKeys: 1, view: view(4) }) });
    const { store, state } = fakeStore(3);
    expect(await importUpdates(7, store)).toBe('4 cells updated; 1 row not found in this project. Undo reverses the whole import.');
    expect(shell.dialogs[0]).toEqual({ kind: 'open', options: { filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] } });
    expect(shell.calls[0].args).toEqual({ projectId: 7, version: 3, path: '/q/edited.xlsx' });
    expect(state.view?.version).toBe(4);
  });

  it('shows a failure, a conflict included, in the banner and keeps the view', async () => {
    fakeShell('/q/e.xlsx', { import_boq_updates: () => Promise.reject({ kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 9 }) });
    const { store, state } = fakeStore();
    expect(await importUpdates(7, store)).toBeNull();
    expect(state).toEqual({ view: null, error: 'Someone saved a newer copy of this project.' });
  });
});

function Harness({ store }: { store: WorkbookStore }) {
  const [status, setStatus] = useState('');
  const wb = useWorkbook({ projectId: 7, code: 'P', bills: [bill(1, 'B1')], writable: true, store, flush: () => {}, setStatus });
  return (
    <>
      <button onClick={wb.startImport}>start</button>
      <output>{status}</output>
      {wb.dialogs}
    </>
  );
}

describe('import', () => {
  let shell: ReturnType<typeof fakeShell>;
  beforeEach(() => {
    shell = fakeShell('/q/Tender.xlsx', {
      preview_boq_import: () => preview,
      import_boq_preview: () => view(5),
    });
  });

  it('reads the chosen file, opens the preview and imports it with the held version', async () => {
    const { store, state } = fakeStore(4);
    render(<Harness store={store} />);
    await userEvent.click(screen.getByRole('button', { name: 'start' }));
    expect(shell.dialogs[0].options.filters).toEqual([{ name: 'BOQ (Excel or PDF)', extensions: ['xlsx', 'xlsm', 'xls', 'xlsb', 'ods', 'pdf'] }]);
    const dialog = await screen.findByRole('dialog', { name: 'Import BOQ — preview' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Import 3 rows' }));
    expect(await screen.findByText('3 rows imported. Undo removes them in one step.')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['preview_boq_import', 'import_boq_preview']);
    expect(shell.calls[1].args).toEqual({ projectId: 7, version: 4, preview });
    expect(state.view?.version).toBe(5);
  });

  it('offers the AI assistant for a PDF without rows', async () => {
    shell = fakeShell('/q/Scan.PDF', { preview_boq_import: () => ({ rows: [], bills: [], findings: [] }) });
    render(<Harness store={fakeStore().store} />);
    await userEvent.click(screen.getByRole('button', { name: 'start' }));
    const dialog = await screen.findByRole('dialog', { name: 'Read the PDF with the AI assistant?' });
    expect(within(dialog).getByRole('button', { name: 'Read with the AI assistant' })).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('puts a reading failure in the banner and opens nothing', async () => {
    fakeShell('/q/Bad.xlsx', { preview_boq_import: () => Promise.reject({ kind: 'invalid', message: 'Cannot read the workbook: not a zip' }) });
    const { store, state } = fakeStore();
    render(<Harness store={store} />);
    await userEvent.click(screen.getByRole('button', { name: 'start' }));
    await vi.waitFor(() => expect(state.error).toBe('Cannot read the workbook: not a zip'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
