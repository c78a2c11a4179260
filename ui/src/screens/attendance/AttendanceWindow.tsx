// Manpower attendance of the open project: a month of units per staff member
// and day under their positions, with each position's value as the core
// computed it; cells edited from the keyboard, one change per cell.
import { useEffect, useMemo, useState } from 'react';
import { onCommand } from '../../api/bus';
import { unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { AttendanceMonth, Position, StaffMember } from '../../api/site';
import { useApp } from '../../app/AppContext';
import { useBoqItems } from '../../app/useBoqItems';
import { useProjectData } from '../../app/useProjectData';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { VirtualGrid, type GridColumn } from '../../components/VirtualGrid';
import { formatMoney, formatRate } from '../../components/decimalText';
import { localMonthText } from '../../components/localDate';
import { TextEditor } from '../../components/editors';
import { PositionDialog, StaffDialog } from './dialogs';
import { cellEdit, fillWorkingDays, gridRows, isWorkingDay, monthDays, type GridRow } from './logic';
import '../../styles/site.css';

export function AttendanceWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="attendance" />;
  return <AttendanceScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

export const FILL_HINT = 'Mark Sunday–Thursday as present for everyone (empty cells only)';
export const NO_POSITIONS_HINT = ' Add a position (title, rate per day / week / month, optionally the time-charge BOQ item it values), then its staff.';
const WEEKDAYS = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];
/** Wide enough for the longest day heading ("28 We") with the grid's cell padding. */
const DAY_WIDTH = 64;

function AttendanceScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('attendance');
  const [month, setMonth] = useState(() => localMonthText());
  const data = useProjectData<AttendanceMonth & { month: string }>(projectId, async (id) => ({
    ...unwrapResult(await api.attendanceMonth(id, month)),
    month,
  }));
  const items = useBoqItems('attendance', projectId);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [editingPosition, setEditingPosition] = useState<Position | null>(null);
  const [editingStaff, setEditingStaff] = useState<StaffMember | null>(null);

  useEffect(() => {
    void data.reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [month]);

  useEffect(() => onCommand((name) => name === 'refresh' && void data.reload(), 'attendance'), [data.reload]);

  const view = data.data && data.data.month === month ? data.data : null;
  const days = useMemo(() => monthDays(month), [month]);
  const rows = useMemo(() => (view ? gridRows(view) : []), [view]);
  const itemRef = useMemo(() => new Map(items.map((i) => [i.id, i.ref])), [items]);

  const columns = useMemo<GridColumn[]>(
    () => [
      { id: 'name', label: 'Name', width: 200, pinned: true },
      { id: 'idNo', label: 'ID / iqama no.', width: 170 },
      // The value stands before the days, so that a position's value is in view without scrolling to the month's end.
      { id: 'value', label: 'Value', width: 130, align: 'right' as const },
      ...days.map((d) => ({ id: d.date, label: `${d.day} ${WEEKDAYS[d.weekday]}`, width: DAY_WIDTH, align: 'right' as const })),
    ],
    [days],
  );
  const isDay = (c: GridColumn) => c.id.length === 10 && c.id.startsWith(month);

  const unitsOf = (member: StaffMember, date: string) => (member.id === null ? undefined : view?.units[String(member.id)]?.[date]);

  const renderCell = (row: GridRow, c: GridColumn) => {
    if (row.kind === 'position') {
      const p = row.position;
      if (c.id === 'name') {
        return writable ? (
          <button type="button" className="site-group-title" onClick={() => setEditingPosition({ ...p })}>
            {p.title}
          </button>
        ) : (
          <span className="vgrid-text">{p.title}</span>
        );
      }
      if (c.id === 'idNo') {
        const ref = p.itemId != null ? itemRef.get(p.itemId) : undefined;
        return <span className="vgrid-text">{`${formatRate(p.rate)} / ${p.unit}${ref ? ` · ${ref}` : ''}`}</span>;
      }
      if (c.id === 'value') return <span className="vgrid-text">{formatMoney(view?.values[String(p.id)] ?? '')}</span>;
      return null;
    }
    const m = row.member;
    if (c.id === 'name') {
      return writable ? (
        <button type="button" className="site-group-title" onClick={() => setEditingStaff({ ...m })}>
          {m.name}
        </button>
      ) : (
        <span className="vgrid-text">{m.name}</span>
      );
    }
    if (c.id === 'idNo') return <span className="vgrid-text">{m.idNo}</span>;
    if (c.id === 'value') return null;
    return <span className="vgrid-text">{unitsOf(m, c.id) ?? ''}</span>;
  };

  const commit = (row: GridRow, c: GridColumn, typed: string) => {
    if (row.kind !== 'member' || row.member.id == null || !isDay(c)) return;
    const edit = cellEdit(row.member.id, c.id, unitsOf(row.member, c.id), typed);
    if (edit) void data.change((v) => api.setAttendance(projectId, v, [edit]));
  };

  const fill = () => {
    if (!view) return;
    const edits = fillWorkingDays(month, view);
    if (edits.length > 0) void data.change((v) => api.setAttendance(projectId, v, edits));
  };

  const dialogOpen = editingPosition !== null || editingStaff !== null;
  const weekend = new Set(days.filter((d) => !isWorkingDay(d)).map((d) => d.date));

  return (
    <div className="site-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Attendance">
        <label className="site-month">
          <span>Month </span>
          <input type="month" aria-label="Month" value={month} onChange={(e) => e.target.value && setMonth(e.target.value)} />
        </label>
        {writable && (
          <>
            <button
              type="button"
              className="btn"
              onClick={() => setEditingPosition({ id: null, title: '', unit: 'day', rate: '0', itemId: null })}
            >
              New position
            </button>
            <button
              type="button"
              className="btn"
              disabled={!view || view.positions.length === 0}
              onClick={() =>
                view && setEditingStaff({ id: null, name: '', idNo: '', positionId: view.positions[0].id ?? 0, start: null, end: null })
              }
            >
              New staff member
            </button>
            <button type="button" className="btn" title={FILL_HINT} disabled={!view || view.staff.length === 0} onClick={fill}>
              Fill working days
            </button>
            <span className="muted">{FILL_HINT}</span>
          </>
        )}
      </div>
      <ErrorText text={dialogOpen ? '' : data.error} />
      {view && view.positions.length === 0 ? (
        <p className="window-note">
          No positions yet.{writable ? NO_POSITIONS_HINT : ''}
        </p>
      ) : (
        <div className="site-grid">
          <VirtualGrid
            label="Attendance"
            columns={columns}
            rows={rows}
            rowKey={(r) => r.key}
            rowClassName={(r) => (r.kind === 'position' ? 'site-group' : '')}
            isSelectable={(r) => r.kind === 'member'}
            selected={selected}
            onSelectionChange={(keys) => setSelected(new Set(keys))}
            renderCell={(r, c) => <span className={weekend.has(c.id) ? 'site-weekend' : undefined}>{renderCell(r, c)}</span>}
            canEdit={(r, c) => writable && r.kind === 'member' && isDay(c)}
            renderEditor={({ row, column, seed, finish }) => (
              <TextEditor
                initial={row.kind === 'member' ? (unitsOf(row.member, column.id) ?? '') : ''}
                seed={seed}
                label={`Units ${column.id}`}
                align="right"
                finish={finish}
              />
            )}
            onCommit={commit}
          />
        </div>
      )}
      {editingPosition && (
        <PositionDialog
          initial={editingPosition}
          items={items}
          error={data.error}
          onClose={() => setEditingPosition(null)}
          onSave={async (p) => {
            if (await data.change((v) => api.savePosition(projectId, v, p))) setEditingPosition(null);
          }}
        />
      )}
      {editingStaff && view && (
        <StaffDialog
          initial={editingStaff}
          positions={view.positions}
          error={data.error}
          onClose={() => setEditingStaff(null)}
          onSave={async (s) => {
            if (await data.change((v) => api.saveStaff(projectId, v, s))) setEditingStaff(null);
          }}
          onDelete={async (id) => {
            if (await data.change((v) => api.deleteStaff(id, v))) setEditingStaff(null);
          }}
        />
      )}
    </div>
  );
}
