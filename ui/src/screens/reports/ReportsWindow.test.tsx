import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { sendToWindow } from '../../api/bus';
import { JOB_PROGRESS_EVENT } from '../../api/generated/api';
import type { ReportDef } from '../../api/reports';
import { FakeCore } from '../../test/fakeCore';
import { ReportsWindow } from './ReportsWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [{ id: 7, code: 'P-7', name: 'Tower' }] }),
}));

const def = (key: string, title: string, group: string): ReportDef => ({ key, title, group, module: 'boq', period: false, arabic: false, landscape: false });
const REPORTS = [def('boq', 'Bill of quantities', 'BOQ'), def('final_account', 'Final account statement', 'Change'), def('vo_register', 'Variation register', 'Change')];

function core() {
  const c = new FakeCore().install();
  c.answer('list_reports', () => REPORTS);
  c.answer('get_page_setup', () => ({ paper: 'a4', orientation: 'auto', marginMm: 15, company: '', header: '', footer: '', logo: null, lang: 'en' }));
  c.answer('build_report', (a) => ({ key: a.key, title: `Doc ${a.key}`, subtitle: '', project: 'P-7', currency: 'SAR', date: '2026-01-31', lang: 'en', landscape: false, blocks: [] }));
  c.answer('start_report_export', () => 'job-1');
  c.dialogPath = '/tmp/out.pdf';
  return c;
}

const event = (jobId: string, status: string) => ({ jobId, kind: 'report-export', status, progress: status === 'done' ? 100 : 10, message: null, error: null });

describe('the reports window', () => {
  it('opens on the final account statement when the menu asks for it', async () => {
    const c = core();
    sendToWindow('reports', 'reports:finalAccount');
    render(<ReportsWindow />);
    const chosen = await screen.findByRole('button', { name: 'Final account statement', pressed: true });
    expect(chosen).toBeDefined();
    await waitFor(() => expect(c.called('build_report').map((x) => x.args.key)).toEqual(['final_account']));
  });

  it('clears the export status on the next export and on another report, and ignores a forgotten job', async () => {
    const c = core();
    render(<ReportsWindow />);
    fireEvent.click(await screen.findByRole('button', { name: 'Bill of quantities' }));
    const pdf = screen.getByRole('button', { name: 'PDF…' });
    await waitFor(() => expect(pdf.hasAttribute('disabled')).toBe(false));
    fireEvent.click(pdf);
    await waitFor(() => expect(c.called('start_report_export')).toHaveLength(1));
    act(() => c.emit(JOB_PROGRESS_EVENT, event('job-1', 'done')));
    expect(screen.getByRole('status').textContent).toBe('Saved.');

    // Another job's events are not this window's export.
    act(() => c.emit(JOB_PROGRESS_EVENT, event('job-0', 'failed')));
    expect(screen.getByRole('status').textContent).toBe('Saved.');

    c.dialogPath = null; // the save dialog cancelled: the click alone cleared the status
    fireEvent.click(pdf);
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());

    c.dialogPath = '/tmp/out.pdf';
    fireEvent.click(pdf);
    await waitFor(() => expect(c.called('start_report_export')).toHaveLength(2));
    act(() => c.emit(JOB_PROGRESS_EVENT, event('job-1', 'done')));
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Reports' })).getByRole('button', { name: 'Variation register' }));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => c.emit(JOB_PROGRESS_EVENT, event('job-1', 'done')));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
