import { describe, expect, it } from 'vitest';
import type { DashSection, ReportBlock } from '../../api/dashboard';
import { inputCell, shownValue, startValues, tabLabel, tableFields, uploadLines } from './inputsLogic';
import {
  ALL_KEYS,
  allLines,
  appliedKeys,
  cashflowChart,
  cutoffArgument,
  executiveLines,
  labelledBlocks,
  moveLine,
  opensAtOnce,
  pickerLines,
  shownSections,
  targetProject,
  tileValue,
  versionsText,
  withXlsx,
} from './logic';
import type { InputType } from '../../api/dashboard';

const section = (key: string): DashSection => ({ key, title: key.toUpperCase(), window: null, edit: null, blocks: [] });

describe('the section picker', () => {
  it('lists the visible keys first in their order, then the others in table order', () => {
    const visible = ALL_KEYS.filter((k) => k !== 'key');
    const lines = pickerLines(visible);
    expect(lines.map((l) => l.key)).toEqual([...visible, 'key']);
    expect(lines.at(-1)).toEqual({ key: 'key', title: 'Key figures', ticked: false });

    const odd = pickerLines(['cost', 'exec', 'cost', 'gone']);
    expect(odd.slice(0, 4).map((l) => `${l.key}:${l.title}:${l.ticked}`)).toEqual([
      'cost:Cost performance:true', 'exec:Executive summary:true', 'gone:gone:true', 'key:Key figures:false',
    ]);
    expect(odd).toHaveLength(21);
  });

  it('applies the executive view, show all and moves', () => {
    expect(appliedKeys(executiveLines())).toEqual(['exec', 'key', 'attention', 'ew', 'av', 'concerns', 'ipc', 'cost', 'compared']);
    expect(executiveLines()[9]).toMatchObject({ key: 'remarks', ticked: false });
    expect(appliedKeys(allLines())).toEqual(ALL_KEYS);

    const lines = pickerLines(['exec', 'key']);
    expect(appliedKeys(moveLine(lines, 1, -1))).toEqual(['key', 'exec']);
    expect(moveLine(lines, 0, -1)).toBe(lines);
    expect(moveLine(lines, lines.length - 1, 1)).toBe(lines);
  });

  it('shows a card per visible key that has a section, in the layout order', () => {
    const sections = [section('exec'), section('key'), section('cost')];
    expect(shownSections(sections, ['cost', 'ew', 'exec']).map((s) => s.key)).toEqual(['cost', 'exec']);
    expect(shownSections(sections, [])).toEqual([]);
  });
});

describe('the dashboard request', () => {
  it.each([
    [{ kind: 'latest' } as const, '2025-01-01', null],
    [{ kind: 'date' } as const, '', null],
    [{ kind: 'date' } as const, ' 2025-03-31 ', '2025-03-31'],
    [{ kind: 'ipc', no: 2, date: '2025-02-28' } as const, '2025-01-01', '2025-02-28'],
  ])('sends the cut-off of %j with %j as %j', (choice, typed, sent) => {
    expect(cutoffArgument(choice, typed)).toBe(sent);
  });

  it('compares versions as the compact JSON of the pairs', () => {
    expect(versionsText([[4, 17], [9, 3]])).toBe('[[4,17],[9,3]]');
    expect(versionsText([])).toBe('[]');
  });

  it.each([
    ['/home/q/Cost dashboard 2025-01-31.xlsx', '/home/q/Cost dashboard 2025-01-31.xlsx'],
    ['/home/q/out', '/home/q/out.xlsx'],
    ['/home/q/OUT.XLSX', '/home/q/OUT.XLSX'],
    ['/home/q/out.xls', '/home/q/out.xls.xlsx'],
  ])('exports %s to %s', (chosen, written) => {
    expect(withXlsx(chosen)).toBe(written);
  });

  it('opens a window for the alert project or the first one, asking unless it alone is open', () => {
    expect(targetProject([3, 5], 5)).toBe(5);
    expect(targetProject([3, 5], undefined)).toBe(3);
    expect(opensAtOnce([3], 3)).toBe(true);
    expect(opensAtOnce([3, 5], 3)).toBe(false);
    expect(opensAtOnce([], 3)).toBe(false);
  });
});

describe('dashboard texts', () => {
  it.each([
    ['money', '1234567.8', '1,234,567.80'],
    ['money', '2.675', '2.67'],
    ['money', '-1234.999', '-1,234.99'],
    ['money', '-0.00', '0.00'],
    ['money', '—', '—'],
    ['ratio', '0.95', '0.95'],
    ['pct', '49.7 / 95 %', '49.7 / 95 %'],
    ['count', '1200', '1200'],
  ])('shows a %s tile of %s as %s', (kind, value, shown) => {
    expect(tileValue({ kind, value })).toBe(shown);
  });

  it('charts the first block of the cash flow only when it is a table', () => {
    const text: ReportBlock = { type: 'text', text: 'x' };
    expect(cashflowChart([text])).toBeNull();
    expect(cashflowChart([])).toBeNull();
    const table: ReportBlock = {
      type: 'table',
      columns: [],
      rows: [['2025-01', '10', '8', '9', '7'], ['2025-02', '20', '', '', '']],
      strong: [],
      total: null,
    };
    const chart = cashflowChart([table, text])!;
    expect(chart.months).toEqual(['2025-01', '2025-02']);
    expect(chart.series.map((s) => `${s.name}:${s.values.join('|')}:${s.dashed ?? false}`)).toEqual([
      'Planned value:10|20:false', 'Certified (EV):8|:false', 'Actual cost:9|:false', 'Paid:7|:true',
    ]);
  });

  it.each([
    ['ipc', ['draft', 'certified', 'paid', 'other'], ['Draft (IPA)', 'Certified', 'Paid', 'other']],
    ['variations', ['pending', 'approved', 'rejected'], ['Pending', 'Approved', 'Rejected']],
    ['ew', ['Open', 'draft'], ['Open', 'draft']],
  ])('shows the Status column of the %s section through its labels', (section, stored, shown) => {
    const table: ReportBlock = {
      type: 'table',
      columns: [{ label: 'No.', kind: 'text' }, { label: 'Status', kind: 'text' }],
      rows: stored.map((s, i) => [String(i + 1), s]),
      strong: [],
      total: null,
    };
    const [block] = labelledBlocks(section, [table]);
    expect(block.type === 'table' && block.rows.map((r) => r[1])).toEqual(shown);
    expect(block.type === 'table' && block.rows.map((r) => r[0])).toEqual(['1', '2', '3', '4'].slice(0, stored.length));
  });
});

const warnings: InputType = {
  key: 'early_warnings',
  label: 'Early warnings',
  fields: [
    { key: 'ref', label: 'Ref.', kind: 'text', options: [] },
    { key: 'description', label: 'Description', kind: 'long', options: [] },
    { key: 'likelihood', label: 'Likelihood', kind: 'select', options: ['High', 'Medium', 'Low'] },
    { key: 'potential_cost', label: 'Potential cost', kind: 'money', options: [] },
    { key: 'action', label: 'Action', kind: 'long', options: [] },
  ],
};

describe('the inputs editor', () => {
  it('shows long fields in the table only when they are the main text', () => {
    expect(tableFields(warnings).map((f) => f.key)).toEqual(['ref', 'description', 'likelihood', 'potential_cost']);
    expect(tabLabel(warnings, undefined)).toBe('Early warnings (0)');
    expect(tabLabel(warnings, [{ id: 1, values: {} }])).toBe('Early warnings (1)');
  });

  it.each([
    ['potential_cost', '1250000.555', '1,250,000.55'],
    ['potential_cost', '', ''],
    ['ref', '1000', '1000'],
  ])('shows the %s cell %j as %j', (key, value, shown) => {
    expect(inputCell(warnings.fields.find((f) => f.key === key)!, value)).toBe(shown);
  });

  it('starts a new row with no values; a select shows its first option without holding it', () => {
    const values = startValues(null);
    expect(values).toEqual({});
    expect(shownValue(warnings.fields[2], values)).toBe('High');
    expect(shownValue(warnings.fields[2], { likelihood: 'Low' })).toBe('Low');
    const stored = { id: 3, values: { ref: 'EW-003', likelihood: 'Medium' } };
    const copy = startValues(stored);
    copy.ref = 'x';
    expect(stored.values.ref).toBe('EW-003');
  });

  it('lists the upload summary', () => {
    expect(uploadLines([{ kind: 'remarks', label: 'Remarks', new: 2, updates: 0 }])).toEqual(['Remarks: 2 new, 0 update(s)']);
  });
});
