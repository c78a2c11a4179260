import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AnalysisDetail, AnalysisLine, AnalysisRow } from '../../api/pricing';
import { FakeCore } from '../../test/fakeCore';
import { RateAnalysisWindow } from './RateAnalysisWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }], session: { edition: 'full', modules: { rate_analysis: 'write' } } }),
}));

const row = (id: number): AnalysisRow => ({
  id, itemId: 1, itemRef: '1.001', itemDescription: 'Excavation', unit: 'm3', version: id, title: `Build-up ${id}`, rate: id === 1 ? '0.00' : '12.50', boqRate: '10.00', adoptedAt: null,
});
const line: AnalysisLine = { id: 5, kind: 'labour', description: 'Labourer', unit: 'h', qty: '1', rate: '12.50', perUnit: '1', cost: '12.50' };
const detail = (id: number, lines: AnalysisLine[]): AnalysisDetail => ({
  row: row(id), markupPct: '0', notes: '', lines, labour: '0.00', plant: '0.00', material: '0.00', subcontract: '0.00', direct: '0.00', markup: '0.00', rate: row(id).rate,
});

describe('the rate analysis window', () => {
  it.each([
    ['no lines', 1, null],
    ['a line', 2, 'Adopt 12.50 to BOQ'],
  ])('offers the adoption of an analysis with %s: %s', async (_what, id, button) => {
    const core = new FakeCore().install();
    core.answer('list_rate_analyses', () => [row(1), row(2)]);
    core.answer('get_rate_analysis', (a) => detail(Number(a.id), a.id === 2 ? [line] : []));
    core.answer('load_boq_for_rate_analysis', () => ({ items: [] }));
    core.answer('project_version_of', () => 4);
    render(<RateAnalysisWindow />);
    const grid = await screen.findByRole('grid', { name: 'Rate analyses' });
    fireEvent.click(await within(grid).findByText(`Build-up ${id}`));
    await screen.findByRole('heading', { name: `1.001 v${id}` });
    const toolbar = screen.getByRole('toolbar', { name: 'Analysis' });
    expect(within(toolbar).queryByRole('button', { name: /^Adopt/ })?.textContent ?? null).toBe(button);
  });
});
