// How the open project's items are valued: items and BOQ amount per valuation
// basis, with how each basis produces its claimed quantity.
import { useCallback, useEffect, useState } from 'react';
import { broadcastCommand, onCommand } from '../../api/bus';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import type { BasisRow } from '../../api/periods';
import { useApp } from '../../app/AppContext';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { basisName } from '../../subsystems/valuation/paymentLabels';
import '../../styles/payments.css';

export function ValuationBasisWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="valuation bases" />;
  return <Bases key={openProjects[0].id} projectId={openProjects[0].id} />;
}

function Bases({ projectId }: { projectId: number }) {
  const { openWindow } = useApp();
  const [rows, setRows] = useState<BasisRow[] | null>(null);
  const [error, setError] = useState('');
  const load = useCallback(async () => {
    try {
      const r = await api.basisSummary(projectId);
      if (r.status === 'ok') setRows(r.data);
      else setError(r.error.message);
    } catch (e) {
      setError(errorText(e));
    }
  }, [projectId]);
  useEffect(() => {
    void load();
  }, [load]);
  useEffect(() => onCommand((name) => name === 'refresh' && void load(), 'valuation_basis'), [load]);
  return (
    <div className="pay-basis">
      <p>
        Each item is valued on its own basis, else its bill's, else the contract type's (Project → Contract and cut-off calendar). Change an item's basis in the BOQ
        workspace (Valuation basis column) or a bill's in Bills / CBS.
      </p>
      <div className="screen-toolbar" role="toolbar" aria-label="Valuation bases">
        <button type="button" className="btn" onClick={() => openWindow('boq')}>
          BOQ workspace
        </button>
        <button type="button" className="btn" onClick={() => openWindow('bills')}>
          Bills / CBS
        </button>
        <button type="button" className="btn" onClick={() => broadcastCommand('terms')}>
          Contract type…
        </button>
      </div>
      <ErrorText text={error} />
      {rows && (
        <table className="pay-table" aria-label="Valuation bases">
          <thead>
            <tr>
              <th>Basis</th>
              <th>How the claimed quantity is produced</th>
              <th className="num">Items</th>
              <th className="num">BOQ amount</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.key} className={r.items === 0 ? 'is-empty' : ''}>
                <td>{basisName(r.key)}</td>
                <td>{r.explanation}</td>
                <td className="num">{r.items}</td>
                <td className="num">{formatMoney(r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="muted">Milestones (achieved date and evidence) arrive with the milestone payment application.</p>
    </div>
  );
}
