// "Project calendar & QS tasks": the open project's month of task occurrences,
// application, certificate and payment due dates and notice time-bars, as a
// Monday-first grid or an agenda, with the reminders of the coming days and
// the task editor for users who may write.
import { useEffect, useRef, useState } from 'react';
import type { AgendaEntry, CalendarView } from '../../api/audit';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { localDateText, localMonthText } from '../../components/localDate';
import { labelOf } from '../../components/statusLabels';
import { TaskEditor } from './TaskEditor';
import {
  DEFAULT_WORK_DAYS,
  FOOTER_NOTE,
  WEEKDAYS,
  agendaState,
  formOfTask,
  isWorkingDay,
  monthCells,
  newTaskForm,
  remindersLine,
  shiftMonth,
  taskOfForm,
  type DayCell,
  type TaskForm,
} from './logic';
import './qs_calendar.css';

export function QsCalendarWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="calendar" />;
  return <CalendarScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

type UserChoice = { id: number; name: string };

function CalendarScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('qs_calendar');
  const [month, setMonth] = useState(() => localMonthText());
  const [view, setView] = useState<'month' | 'agenda'>('month');
  const [editing, setEditing] = useState<TaskForm | null>(null);
  const [users, setUsers] = useState<UserChoice[]>([]);
  const monthRef = useRef(month);
  monthRef.current = month;
  const data = useProjectData<CalendarView>(projectId, async (id) => unwrapResult(await api.getQsCalendar(id, monthRef.current)));
  const today = localDateText();

  const shown = useRef(month);
  const { reload } = data;
  useEffect(() => {
    if (shown.current === month) return;
    shown.current = month;
    void reload();
  }, [month, reload]);

  useEffect(() => {
    api.listUsers().then(
      (r) => setUsers(r.status === 'ok' ? r.data.map((u) => ({ id: u.id, name: u.name })) : []),
      () => setUsers([]),
    );
  }, []);

  const calendar = data.data;
  const tick = (entry: AgendaEntry) => {
    const taskId = entry.taskId;
    if (taskId == null) return;
    void data.change((v) => api.setQsTaskDone(projectId, v, taskId, entry.date, !entry.done));
  };
  const openTask = (entry: AgendaEntry) => {
    if (!writable || !calendar) return;
    const task = calendar.tasks.find((t) => t.id === entry.taskId);
    if (task) setEditing(formOfTask(task));
  };

  const reminders = calendar?.reminders ?? [];
  return (
    <div className="qs-calendar">
      <div className="screen-toolbar" role="toolbar" aria-label="Calendar">
        <button type="button" className="btn" aria-label="Previous month" onClick={() => setMonth((m) => shiftMonth(m, -1))}>
          ‹
        </button>
        <input type="month" aria-label="Month" value={month} onChange={(e) => e.target.value && setMonth(e.target.value)} />
        <button type="button" className="btn" aria-label="Next month" onClick={() => setMonth((m) => shiftMonth(m, 1))}>
          ›
        </button>
        <button type="button" className="btn" onClick={() => setMonth(localMonthText())}>
          Today
        </button>
        <span className="qs-views" role="group" aria-label="View">
          {(['month', 'agenda'] as const).map((v) => (
            <button key={v} type="button" className={`btn${view === v ? ' is-active' : ''}`} aria-pressed={view === v} onClick={() => setView(v)}>
              {v === 'month' ? 'Month' : 'Agenda'}
            </button>
          ))}
        </span>
        <span className="toolbar-spacer" />
        {writable && (
          <button type="button" className="btn btn-primary" onClick={() => setEditing(newTaskForm(today))}>
            New task
          </button>
        )}
      </div>
      {!editing && <ErrorText text={data.error} />}
      {reminders.length > 0 && (
        <p className="qs-reminders">
          <strong>Reminders:</strong> {remindersLine(reminders)}
        </p>
      )}
      {view === 'month' ? (
        <MonthGrid month={month} today={today} calendar={calendar} writable={writable} onTick={tick} onOpen={openTask} />
      ) : (
        <Agenda entries={calendar?.entries ?? []} writable={writable} onTick={tick} />
      )}
      <p className="qs-footer">{FOOTER_NOTE}</p>
      {editing && (
        <TaskEditor
          initial={editing}
          users={users}
          error={data.error}
          onCancel={() => setEditing(null)}
          onSave={async (form) => {
            if (await data.change((v) => api.saveQsTask(projectId, v, taskOfForm(form)))) setEditing(null);
          }}
          onDelete={async (id) => {
            await data.change((v) => api.deleteQsTask(projectId, v, id));
            setEditing(null);
          }}
        />
      )}
    </div>
  );
}

interface EntryActions {
  writable: boolean;
  onTick: (entry: AgendaEntry) => void;
}

function Chip({ entry, writable, onTick, onOpen }: EntryActions & { entry: AgendaEntry; onOpen: (entry: AgendaEntry) => void }) {
  const classes = ['qs-chip', `kind-${entry.kind}`, entry.done ? 'is-done' : '', entry.overdue ? 'is-overdue' : ''].filter(Boolean).join(' ');
  const isTask = entry.kind === 'task' && entry.taskId != null;
  return (
    <div className={classes}>
      {isTask && <input type="checkbox" aria-label={`Done: ${entry.title}`} checked={entry.done} disabled={!writable} onChange={() => onTick(entry)} />}
      <span className="qs-chip-title" onDoubleClick={isTask ? () => onOpen(entry) : undefined}>
        {entry.title}
      </span>
    </div>
  );
}

function MonthGrid({
  month,
  today,
  calendar,
  writable,
  onTick,
  onOpen,
}: EntryActions & { month: string; today: string; calendar: CalendarView | null; onOpen: (entry: AgendaEntry) => void }) {
  const mask = calendar?.workDays ?? DEFAULT_WORK_DAYS;
  const cells = monthCells(month);
  const weeks: (DayCell | null)[][] = [];
  for (let at = 0; at < cells.length; at += 7) {
    const week = cells.slice(at, at + 7);
    while (week.length < 7) week.push(null);
    weeks.push(week);
  }
  const entries = calendar?.entries ?? [];
  return (
    <table className="qs-month" aria-label="Days of the month">
      <thead>
        <tr>
          {WEEKDAYS.map((d) => (
            <th key={d}>{d}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {weeks.map((week, w) => (
          <tr key={w}>
            {week.map((cell, d) =>
              cell ? (
                <td
                  key={cell.date}
                  data-date={cell.date}
                  className={[isWorkingDay(mask, cell.weekday) ? '' : 'is-off', cell.date === today ? 'is-today' : ''].filter(Boolean).join(' ') || undefined}
                >
                  <span className="qs-day-no">{cell.day}</span>
                  {entries
                    .filter((e) => e.date === cell.date)
                    .map((e, i) => (
                      <Chip key={`${e.kind}-${e.taskId ?? ''}-${e.title}-${i}`} entry={e} writable={writable} onTick={onTick} onOpen={onOpen} />
                    ))}
                </td>
              ) : (
                <td key={`blank-${d}`} className="is-blank" />
              ),
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Agenda({ entries, writable, onTick }: EntryActions & { entries: AgendaEntry[] }) {
  return (
    <table className="qs-agenda" aria-label="Agenda">
      <thead>
        <tr>
          <th>Date</th>
          <th aria-label="Done" />
          <th>Item</th>
          <th>Assigned to</th>
          <th>State</th>
        </tr>
      </thead>
      <tbody>
        {entries.map((e, i) => {
          const state = agendaState(e);
          return (
            <tr key={`${e.date}-${e.kind}-${e.taskId ?? ''}-${i}`}>
              <td>{e.date}</td>
              <td>
                {e.kind === 'task' && e.taskId != null && (
                  <input type="checkbox" aria-label={`Done: ${e.title}`} checked={e.done} disabled={!writable} onChange={() => onTick(e)} />
                )}
              </td>
              <td>
                <span className={`qs-kind kind-${e.kind}`}>{labelOf('agendaKind', e.kind)}</span> {e.title}
              </td>
              <td>{e.assignee ?? ''}</td>
              <td className={state === 'overdue' ? 'qs-overdue' : undefined}>{state}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
