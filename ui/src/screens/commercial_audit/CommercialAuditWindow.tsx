// "Commercial audit": the open project's latest audit run (the five audits to
// a cut-off, their findings and the amount at risk), a new run, the narrative
// for management and the exports as PDF (English or Arabic) and workbook.
import { useEffect, useState } from 'react';
import type { AuditRun } from '../../api/audit';
import { saveDialog } from '../../api/bridge';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { aiCall } from '../../app/aiCall';
import { useApp } from '../../app/AppContext';
import { BusyButton } from '../../components/BusyButton';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { useAction } from '../../components/useAction';
import { formatMoney } from '../../components/decimalText';
import { labelOf } from '../../components/statusLabels';
import { AUDIT_EXPORTS, exportFileName, findingsByFamily, withExtension, type AuditExport } from './logic';
import './commercial_audit.css';

export function CommercialAuditWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="commercial audit" />;
  return <AuditScreen key={openProjects[0].id} projectId={openProjects[0].id} code={openProjects[0].code} />;
}

function AuditScreen({ projectId, code }: { projectId: number; code: string }) {
  const { canWrite } = useApp();
  const writable = canWrite('commercial_audit');
  const [run, setRun] = useState<AuditRun | null | undefined>(undefined);
  const [cutoff, setCutoff] = useState('');
  const [text, setText] = useState('');
  const [message, setMessage] = useState('');
  const action = useAction();
  // A failure is shown beside the controls that caused it: the toolbar's or the narrative's.
  const [errorAt, setErrorAt] = useState<'toolbar' | 'narrative'>('toolbar');

  useEffect(() => {
    let live = true;
    api.latestCommercialAudit(projectId).then(
      (r) => {
        if (!live) return;
        if (r.status === 'ok') {
          setRun(r.data);
          setText(r.data?.narrative ?? '');
        } else {
          setRun(null);
          action.setError(errorText(r.error));
        }
      },
      (e) => live && action.setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [projectId, action.setError]);

  const runAudits = async () => {
    setErrorAt('toolbar');
    setMessage('');
    const next = await action.run(async () => unwrapResult(await api.runCommercialAudit(projectId, cutoff.trim() === '' ? null : cutoff)));
    if (next) {
      setRun(next);
      setText('');
    }
  };
  const saveNarrative = async () => {
    if (!run) return;
    setErrorAt('narrative');
    setMessage('');
    const saved = await action.run(async () => unwrapResult(await api.saveAuditNarrative(run.id, text)));
    if (saved !== undefined) setRun({ ...run, narrative: text });
  };
  // The assistant's text replaces the box's; it is stored only by Save.
  const writeNarrative = async () => {
    if (!run) return;
    setErrorAt('narrative');
    setMessage('');
    const reply = await action.run(() => aiCall(() => api.aiAuditNarrative(run.id)));
    if (!reply) return;
    if (reply.status === 'ok') setText(reply.data);
    else action.setError(reply.error.message);
  };
  const exportRun = async (choice: AuditExport) => {
    if (!run) return;
    setErrorAt('toolbar');
    setMessage('');
    const ext = choice.format;
    const chosen = await action.run(() =>
      saveDialog({
        defaultPath: exportFileName(code, run.cutoff, choice),
        filters: [ext === 'pdf' ? { name: 'PDF document', extensions: ['pdf'] } : { name: 'Excel workbook', extensions: ['xlsx'] }],
      }),
    );
    if (!chosen) return;
    const path = withExtension(chosen, ext);
    const done = await action.run(async () => unwrapResult(await api.exportCommercialAudit(run.id, choice.format, choice.lang, path)));
    if (done !== undefined) setMessage(`Saved ${path}.`);
  };

  return (
    <div className="audit-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Audit">
        <label className="audit-cutoff">
          Cut-off <input type="date" value={cutoff} onChange={(e) => setCutoff(e.target.value)} />
        </label>
        <BusyButton primary busy={action.busy} type="button" onClick={() => void runAudits()}>
          Run the five audits
        </BusyButton>
        <span className="toolbar-spacer" />
        {AUDIT_EXPORTS.map((choice) => (
          <button key={choice.label} type="button" className="btn" disabled={!run || action.busy} onClick={() => void exportRun(choice)}>
            {choice.label}
          </button>
        ))}
      </div>
      {errorAt === 'toolbar' && <ErrorText text={action.error} />}
      {message && <p role="status">{message}</p>}
      {run === undefined && <p className="window-note">Loading…</p>}
      {run === null && <p className="window-note">No audit has been run for this project yet.</p>}
      {run && <RunView run={run} />}
      {run && (
        <section className="audit-narrative" aria-label="Narrative for management">
          <label htmlFor="audit-narrative-text">Narrative</label>
          <textarea id="audit-narrative-text" rows={5} value={text} placeholder="A summary for management (optional)." onChange={(e) => setText(e.target.value)} />
          <div className="audit-narrative-actions">
            <BusyButton busy={action.busy} type="button" onClick={() => void writeNarrative()}>
              Write with the AI assistant
            </BusyButton>
            {writable && text !== run.narrative && (
              <BusyButton busy={action.busy} type="button" onClick={() => void saveNarrative()}>
                Save
              </BusyButton>
            )}
          </div>
          {errorAt === 'narrative' && <ErrorText text={action.error} />}
        </section>
      )}
    </div>
  );
}

function RunView({ run }: { run: AuditRun }) {
  return (
    <>
      <dl className="audit-fields">
        <dt>Cut-off</dt>
        <dd>{run.cutoff}</dd>
        <dt>Total at risk</dt>
        <dd>{formatMoney(run.totalAtRisk)}</dd>
      </dl>
      <table className="audit-table" aria-label="Audits">
        <thead>
          <tr>
            <th>Audit</th>
            <th className="num">Findings</th>
            <th className="num">Amount at risk</th>
          </tr>
        </thead>
        <tbody>
          {run.byAudit.map(([title, count, amount]) => (
            <tr key={title}>
              <td>{title}</td>
              <td className="num">{count}</td>
              <td className="num">{formatMoney(amount)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {findingsByFamily(run).map((family) => (
        <section key={family.key} className="audit-family">
          <h3>{family.title}</h3>
          <table className="audit-table" aria-label={family.title}>
            <thead>
              <tr>
                <th>Severity</th>
                <th>Item</th>
                <th>Finding</th>
                <th className="num">Amount at risk</th>
                <th>Fix</th>
              </tr>
            </thead>
            <tbody>
              {family.findings.map((f, i) => (
                <tr key={i}>
                  <td>
                    <span className={`audit-severity is-${f.severity}`}>{labelOf('auditSeverity', f.severity)}</span>
                  </td>
                  <td>{f.itemRef ?? ''}</td>
                  <td>{f.text}</td>
                  <td className="num">{f.infoOnly ? '' : formatMoney(f.amountAtRisk)}</td>
                  <td>{f.fix}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
    </>
  );
}
