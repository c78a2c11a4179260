import { useId, useState } from 'react';
import { useApp } from '../../app/AppContext';
import { SelectField } from '../../components/Field';
import { CHECKLIST, checklistKey, clearRole, readTicks, startingRole, tickKey, type Ticks } from './checklist';
import './role_checklist.css';

/** A personal tick list of each role's routine tasks, kept on this computer per user. */
export function RoleChecklist() {
  const { session } = useApp();
  const userId = session?.userId ?? 0;
  const [ticks, setTicks] = useState<Ticks>(() => readTicks(localStorage, userId));
  const [roleKey, setRoleKey] = useState(() => startingRole(session?.roles ?? []));
  const role = CHECKLIST.find((r) => r.key === roleKey) ?? CHECKLIST[0];
  const base = useId();

  const store = (next: Ticks) => {
    setTicks(next);
    localStorage.setItem(checklistKey(userId), JSON.stringify(next));
  };

  return (
    <div className="checklist">
      <div className="checklist-head">
        <SelectField label="Role" value={role.key} onChange={setRoleKey} options={CHECKLIST.map((r) => ({ value: r.key, label: r.label }))} />
        <button type="button" className="btn" onClick={() => store(clearRole(ticks, role))}>
          Clear ticks
        </button>
      </div>
      <ul className="checklist-tasks" aria-label={`Tasks of the ${role.label}`}>
        {role.tasks.map((task, i) => {
          const key = tickKey(role.key, task.task);
          const done = ticks[key] === true;
          const id = `${base}-${i}`;
          return (
            <li key={key} className={done ? 'checklist-task is-done' : 'checklist-task'}>
              <input id={id} type="checkbox" checked={done} onChange={(e) => store({ ...ticks, [key]: e.target.checked })} />
              <label htmlFor={id}>
                <span className="checklist-text">{task.task}</span>
                <span className="checklist-when">
                  {task.when} · {task.where}
                </span>
              </label>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
