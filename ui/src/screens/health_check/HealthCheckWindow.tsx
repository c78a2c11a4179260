// The health-check window of the open project (read only): the fourteen
// checks of the latest or a chosen schedule at its data date, and the QS
// metrics that set the schedule beside the BOQ.
import { useEffect, useState } from 'react';
import { unwrapResult } from '../../api/client';
import type { HealthView } from '../../api/curves';
import { api } from '../../api/generated/api';
import type { ScheduleRow } from '../../api/schedules';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { formatMoney } from '../../components/decimalText';
import { checkCells, differenceIsMarked, scheduleChoice } from '../../subsystems/schedule/curveLogic';
import '../../styles/curves.css';

export function HealthCheckWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="health check" />;
  const project = openProjects[0];
  return <HealthCheckScreen key={project.id} projectId={project.id} />;
}

function HealthCheckScreen({ projectId }: { projectId: number }) {
  const [scheduleId, setScheduleId] = useState<number | null>(null);
  const [schedules, setSchedules] = useState<ScheduleRow[]>([]);
  const data = useProjectData<HealthView>(projectId, async (id) => unwrapResult(await api.scheduleHealthCheck(id, scheduleId)));
  const reload = data.reload;
  useEffect(() => {
    void (async () => {
      try {
        setSchedules(unwrapResult(await api.listSchedules(projectId)));
      } catch {
        setSchedules([]);
      }
    })();
  }, [projectId]);
  const [picked, setPicked] = useState(false);
  useEffect(() => {
    if (picked) void reload();
  }, [scheduleId, picked, reload]);

  const view = data.data;
  return (
    <div className="curves-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Health check">
        {schedules.length > 0 && (
          <label>
            Schedule{' '}
            <select
              value={scheduleId === null ? '' : String(scheduleId)}
              onChange={(e) => {
                setPicked(true);
                setScheduleId(e.target.value === '' ? null : Number(e.target.value));
              }}
            >
              <option value="">Latest schedule</option>
              {schedules.map((s) => (
                <option key={s.id} value={String(s.id)}>
                  {scheduleChoice(s)}
                </option>
              ))}
            </select>
          </label>
        )}
        {view?.schedule && (
          <span className="toolbar-right">
            {view.passed} of {view.checks.length} checks pass
          </span>
        )}
      </div>
      <ErrorText text={data.error} />
      {view && !view.schedule && <p className="window-note">Import a schedule (XER file) to run the schedule checks.</p>}
      {view && view.checks.length > 0 && (
        <table className="curves-table" aria-label="Schedule checks">
          <thead>
            <tr>
              <th>Check</th>
              <th className="num">Found</th>
              <th className="num">Of</th>
              <th className="num">Value</th>
              <th>Target</th>
              <th>Result</th>
            </tr>
          </thead>
          <tbody>
            {view.checks.map((c) => {
              const cells = checkCells(c);
              return (
                <tr key={c.key}>
                  <td>{c.name}</td>
                  <td className="num">{cells.found}</td>
                  <td className="num">{cells.of}</td>
                  <td className="num">{cells.value}</td>
                  <td>{c.threshold}</td>
                  <td className={cells.result === 'info' ? 'muted' : cells.result === 'pass' ? 'good' : 'bad'}>{cells.result}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {view && (
        <section aria-label="QS metrics">
          <h3>QS metrics</h3>
          <dl className="qs-metrics">
            <dt>BOQ items not linked to activities</dt>
            <dd>
              {view.itemsNotLinked} of {view.itemsTotal}
            </dd>
            <dt>Cost loaded in the schedule</dt>
            <dd>{formatMoney(view.costLoaded)}</dd>
            <dt>BOQ total (revised)</dt>
            <dd>{formatMoney(view.boqTotal)}</dd>
            <dt>Difference</dt>
            <dd className={differenceIsMarked(view) ? 'bad' : ''}>{formatMoney(view.costDifference)}</dd>
            <dt>Bills without curves</dt>
            <dd>{view.billsWithoutCurves.length > 0 ? view.billsWithoutCurves.join(', ') : 'none'}</dd>
          </dl>
        </section>
      )}
      <p className="muted">
        Fourteen checks on incomplete activities at the schedule's data date: logic, leads, lags, relationship types, hard constraints,
        high float, negative float, high duration, invalid dates, resources, missed tasks, critical path, CPLI and BEI.
      </p>
    </div>
  );
}
