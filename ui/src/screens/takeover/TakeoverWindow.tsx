// The take-over of a running project: the template workbook to fill, and the
// import of its history (certificates, payments, variations, cost lines,
// subcontractors) into the one open project, with the rows it did not take.
import { useState } from 'react';
import { openDialog, saveDialog } from '../../api/bridge';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { TakeoverSummary } from '../../api/takeover';
import { useApp } from '../../app/AppContext';
import { BusyButton } from '../../components/BusyButton';
import { ErrorText } from '../../components/ErrorText';
import { FindingsTable } from '../../components/FindingsTable';
import { useAction } from '../../components/useAction';
import { countsSentence } from './logic';
import './takeover.css';

export function TakeoverWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) {
    return (
      <p className="window-note">
        Create the project, or open it from Projects (EPS), first: its history is taken into the one open project.
      </p>
    );
  }
  const project = openProjects[0];
  return <TakeoverScreen key={project.id} projectId={project.id} />;
}

function TakeoverScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const mayImport = canWrite('takeover') && canWrite('projects');
  const [saved, setSaved] = useState('');
  const [summary, setSummary] = useState<TakeoverSummary | null>(null);
  const template = useAction();
  const importing = useAction();

  // The window shows the outcome of the last thing started, never one beside another's.
  const clearShown = () => {
    setSaved('');
    setSummary(null);
    template.setError('');
    importing.setError('');
  };

  const download = async () => {
    clearShown();
    const path = await saveDialog({ defaultPath: 'Take-over template.xlsx', filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] });
    if (!path) return;
    const ok = await template.run(async () => unwrapResult(await api.downloadTakeoverTemplate(path)));
    if (ok !== undefined) setSaved('The template was saved.');
  };

  const importHistory = async () => {
    clearShown();
    const path = await openDialog({ filters: [{ name: 'Excel workbook', extensions: ['xlsx', 'xls', 'xlsm'] }] });
    if (!path) return;
    const result = await importing.run(async () => unwrapResult(await api.importTakeover(projectId, path)));
    if (result) setSummary(result);
  };

  return (
    <div className="takeover-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Take-over">
        <BusyButton busy={template.busy} onClick={() => void download()}>
          Download template…
        </BusyButton>
        <BusyButton primary busy={importing.busy} disabled={!mayImport} onClick={() => void importHistory()}>
          Import history from Excel…
        </BusyButton>
      </div>
      <p className="window-note">
        Import the project&apos;s BOQ first, then its history from the template: past certificates, payments, variations, cost lines and
        subcontractors. Importing the same workbook again does not duplicate rows; rows already imported are skipped.
      </p>
      {saved && <p role="status">{saved}</p>}
      <ErrorText text={template.error || importing.error} />
      {summary && (
        <section className="takeover-result" aria-label="Import result">
          <p role="status">{countsSentence(summary)}</p>
          <FindingsTable findings={summary.findings} />
        </section>
      )}
    </div>
  );
}
