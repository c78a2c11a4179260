// "Read a contract": the particulars the assistant reads from a contract PDF,
// checked and corrected by the user, then applied to the project's terms.
import { useState } from 'react';
import { openDialog } from '../../api/bridge';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { aiCall } from '../../app/aiCall';
import type { OpenProject } from '../../app/projects';
import { BusyButton } from '../../components/BusyButton';
import { ErrorText } from '../../components/ErrorText';
import { CONTRACT_FILTER, CONTRACT_INTRO, appliedText, particularLabel, particularRows, tickedParticulars, type ParticularRow } from './logic';

export function ContractTab({ project, writable }: { project: OpenProject; writable: boolean }) {
  const [path, setPath] = useState('');
  const [rows, setRows] = useState<ParticularRow[] | null>(null);
  const [reading, setReading] = useState(false);
  const [applying, setApplying] = useState(false);
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');

  const read = async () => {
    const chosen = await openDialog({ filters: [CONTRACT_FILTER] });
    if (!chosen) return;
    setReading(true);
    setError('');
    setNotice('');
    try {
      const reply = await aiCall(() => api.aiReadContract(chosen));
      if (reply?.status === 'ok') {
        setPath(chosen);
        setRows(particularRows(reply.data));
      } else if (reply) {
        setError(reply.error.message);
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setReading(false);
    }
  };

  const apply = async () => {
    if (!rows) return;
    setApplying(true);
    setError('');
    setNotice('');
    try {
      const version = unwrapResult(await api.projectVersionOf(project.id));
      const applied = unwrapResult(await api.applyContractParticulars(project.id, version, tickedParticulars(rows), path));
      setNotice(appliedText(applied.length));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setApplying(false);
    }
  };

  const change = (index: number, patch: Partial<ParticularRow>) =>
    setRows((old) => old && old.map((row, i) => (i === index ? { ...row, ...patch } : row)));

  return (
    <div className="contract-tab">
      <p className="window-note">{CONTRACT_INTRO}</p>
      <div className="ask-actions">
        <BusyButton busy={reading} onClick={() => void read()}>
          Choose the contract…
        </BusyButton>
      </div>
      {rows && (
        <>
          <table className="particulars-table" aria-label="Contract particulars">
            <thead>
              <tr>
                <th>
                  <span className="visually-hidden">Apply</span>
                </th>
                <th>Particular</th>
                <th>Value</th>
                <th>Page</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row, i) => (
                <tr key={i}>
                  <td>
                    <input type="checkbox" aria-label={`Apply ${particularLabel(row.particular)}`} checked={row.ticked} onChange={(e) => change(i, { ticked: e.target.checked })} />
                  </td>
                  <td>{particularLabel(row.particular)}</td>
                  <td>
                    <input aria-label={`Value of ${particularLabel(row.particular)}`} value={row.value} onChange={(e) => change(i, { value: e.target.value })} />
                  </td>
                  <td>{row.particular.page ?? ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="ask-actions">
            <BusyButton primary busy={applying} disabled={!writable} onClick={() => void apply()}>
              Apply the ticked particulars
            </BusyButton>
          </div>
        </>
      )}
      {notice && <p role="status">{notice}</p>}
      <ErrorText text={error} />
    </div>
  );
}
