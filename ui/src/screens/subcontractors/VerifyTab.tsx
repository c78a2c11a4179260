// Checking a subcontractor's own application workbook against the subcontract.
import { useState } from 'react';
import { openDialog } from '../../api/bridge';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { VerifyLine, VerifyReport } from '../../api/subcontracts';
import { TextField } from '../../components/Field';
import { formatMoney } from '../../components/decimalText';
import { localToday } from './logic';

export function VerifyTab({ subcontractId, onError }: { subcontractId: number; onError: (text: string) => void }) {
  const [cutoff, setCutoff] = useState(localToday());
  const [report, setReport] = useState<VerifyReport | null>(null);
  const upload = async () => {
    const path = await openDialog({ filters: [{ name: 'Excel workbook', extensions: ['xlsx', 'xls'] }] });
    if (!path) return;
    try {
      setReport(unwrapResult(await api.verifyScApplication(subcontractId, cutoff.trim() ? cutoff : null, path)));
      onError('');
    } catch (e) {
      onError(errorText(e));
    }
  };
  return (
    <div className="sc-tab">
      <div className="sc-buttons">
        <TextField label="Measured to" type="date" value={cutoff} onChange={setCutoff} />
        <button type="button" className="btn" onClick={() => void upload()}>
          Upload application (Excel)…
        </button>
      </div>
      {!report ? (
        <p className="window-note">
          Upload the subcontractor's application as an Excel workbook with an item / reference column and a quantity (to date) column; rate is optional. Each line is checked against the subcontract quantity, the agreed rate and the subcontractor's share of the measured quantity on the main contract.
        </p>
      ) : (
        <>
          <p className="sc-verify-head">
            Claimed {formatMoney(report.claimed)} · verified {formatMoney(report.verified)} · <span className="sc-risk">at risk {formatMoney(report.totalAtRisk)}</span> · {report.findings} finding(s)
          </p>
          <table className="sc-table" aria-label="Verification">
            <thead>
              <tr>
                {['Item', 'Description', 'Claimed qty', 'Claimed rate', 'Subcontract qty', 'Agreed rate', 'Measured share', 'Findings', 'At risk'].map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {report.lines.map((l: VerifyLine, i) => (
                <tr key={i} className={l.findings.length ? 'sc-finding' : ''}>
                  <td>{l.reference}</td>
                  <td>{l.description}</td>
                  <td className="num">{l.claimedQty}</td>
                  <td className="num">{l.claimedRate ?? ''}</td>
                  <td className="num">{l.lineQty ?? ''}</td>
                  <td className="num">{l.agreedRate ?? ''}</td>
                  <td className="num">{l.measured ?? ''}</td>
                  <td className="sc-risk-text">{l.findings.join('; ')}</td>
                  <td className="num">{formatMoney(l.atRisk)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </div>
  );
}
