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

  it('starts every report in its own language: Arabic chosen for one is not carried to the next', async () => {
    const c = core();
    const arabic = (key: string, title: string): ReportDef => ({ ...def(key, title, 'Payment'), arabic: true });
    c.answer('list_reports', () => [arabic('ipc', 'Payment certificate'), arabic('vo_register', 'Variation register')]);
    render(<ReportsWindow />);
    const reports = await screen.findByRole('navigation', { name: 'Reports' });
    fireEvent.click(within(reports).getByRole('button', { name: 'Payment certificate' }));
    fireEvent.change(await screen.findByLabelText('Language'), { target: { value: 'ar' } });
    await waitFor(() => expect(c.called('build_report').at(-1)?.args.params).toMatchObject({ lang: 'ar' }));

    fireEvent.click(within(reports).getByRole('button', { name: 'Variation register' }));
    await waitFor(() => expect(c.called('build_report').at(-1)?.args).toMatchObject({ key: 'vo_register', params: { lang: 'en' } }));
    expect((screen.getByLabelText('Language') as HTMLSelectElement).value).toBe('en');
    const pdf = screen.getByRole('button', { name: 'PDF…' });
    await waitFor(() => expect(pdf.hasAttribute('disabled')).toBe(false));
    fireEvent.click(pdf);
    await waitFor(() => expect(c.called('start_report_export')).toHaveLength(1));
    expect(c.dialogCalls.at(-1)?.options).toMatchObject({ defaultPath: 'P-7 Variation register.pdf' });
    expect(c.called('start_report_export')[0].args.params).toMatchObject({ lang: 'en' });

    // Back on the certificate, its own choice stands.
    fireEvent.click(within(reports).getByRole('button', { name: 'Payment certificate' }));
    await waitFor(() => expect(c.called('build_report').at(-1)?.args).toMatchObject({ key: 'ipc', params: { lang: 'ar' } }));
  });
});
