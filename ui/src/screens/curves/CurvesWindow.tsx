// The curves window of the open project: planned value against earned value
// (certified gross), actual cost and payments by month, the indices at the
// reading month, and the storing of a month's figures.
import { useEffect, useState } from 'react';
import { unwrapResult } from '../../api/client';
import type { EvView } from '../../api/curves';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { LineChart } from '../../components/LineChart';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { cpiIsLow, indexText, spiIsLow } from '../../subsystems/schedule/curveLogic';
import '../../styles/curves.css';

export function CurvesWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="curves and earned value" />;
  const project = openProjects[0];
  return <CurvesScreen key={project.id} projectId={project.id} />;
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="curves-tile">
      <div className="tile-label">{label}</div>
      <div className="tile-value">{value}</div>
    </div>
  );
}

function CurvesScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('curves');
  const data = useProjectData<EvView>(projectId, async (id) => unwrapResult(await api.getEarnedValue(id)));
  const view = data.data;
  const [month, setMonth] = useState('');
  useEffect(() => {
    if (view?.atMonth) setMonth(view.atMonth);
  }, [view]);
  const at = view?.atMonth ?? '';

  return (
    <div className="curves-window">
      {writable && view && view.rows.length > 0 && (
        <div className="screen-toolbar" role="toolbar" aria-label="Curves">
          <label>
            Month{' '}
            <select value={month} onChange={(e) => setMonth(e.target.value)}>
              {view.rows.map((r) => (
                <option key={r.month} value={r.month}>
                  {r.month}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => void data.change((v) => api.storePeriodPerformance(projectId, v, month))}
          >
            Store period performance
          </button>
        </div>
      )}
      <ErrorText text={data.error} />
      {view && (
        <>
          <div className="curves-tiles">
            <Tile label="BAC (revised contract)" value={formatMoney(view.bac)} />
            <Tile label={`SPI ${at}`} value={indexText(view.spi)} />
            <Tile label={`CPI ${at}`} value={indexText(view.cpi)} />
            <Tile label="EAC = BAC ÷ CPI" value={formatMoney(view.eac)} />
            <Tile label="VAC" value={formatMoney(view.vac)} />
            <Tile label="TCPI" value={indexText(view.tcpi)} />
          </div>
          <LineChart
            label="Earned value"
            months={view.rows.map((r) => r.month)}
            series={[
              { name: 'Planned value (PV)', values: view.rows.map((r) => r.pv), colour: '#1f5fa8' },
              { name: 'Earned value (certified, EV)', values: view.rows.map((r) => r.ev), colour: '#2e8b57' },
              { name: 'Actual cost (AC)', values: view.rows.map((r) => r.ac), colour: '#d2691e' },
              { name: 'Paid', values: view.rows.map((r) => r.paid), colour: '#6a3d9a', dashed: true },
            ]}
          />
          {view.rows.length > 0 && (
            <div className="curves-scroll">
              <table className="curves-table" aria-label="Earned value by month">
                <thead>
                  <tr>
                    <th>Month</th>
                    <th className="num">PV</th>
                    <th className="num">EV</th>
                    <th className="num">AC</th>
                    <th className="num">Paid</th>
                    <th className="num">SPI</th>
                    <th className="num">CPI</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {view.rows.map((r) => (
                    <tr key={r.month}>
                      <td>{r.month}</td>
                      <td className="num">{formatMoney(r.pv)}</td>
                      <td className="num">{formatMoney(r.ev)}</td>
                      <td className="num">{formatMoney(r.ac)}</td>
                      <td className="num">{formatMoney(r.paid)}</td>
                      <td className={`num${spiIsLow(r.spi) ? ' bad' : ''}`}>{r.spi}</td>
                      <td className={`num${cpiIsLow(r.cpi) ? ' bad' : ''}`}>{r.cpi}</td>
                      <td>{r.stored ? 'stored' : ''}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      )}
      <p className="muted">
        PV from the time distribution; EV = certified gross; AC = approved and paid expenses; SPI = EV ÷ PV; CPI = EV ÷ AC; TCPI = (BAC − EV)
        ÷ (BAC − AC). A ratio with a zero denominator shows 0.
      </p>
    </div>
  );
}
