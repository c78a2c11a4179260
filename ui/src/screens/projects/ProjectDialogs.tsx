// The small dialogs of the projects screen: a text prompt, a confirmation, the
// move of a node and the members of a project. Each shows a failed command's
// message under its content and stays open.
import { useEffect, useState, type ReactNode } from 'react';
import { api } from '../../api/generated/api';
import { unwrapResult } from '../../api/client';
import type { DirectoryUser, EpsNode, ProjectSummary } from '../../api/projects';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { useAction } from '../../components/useAction';
import { moveTargets } from './logic';

type Close = { onClose: () => void };

const Cancel = ({ onClose, focus }: Close & { focus?: boolean }) => (
  <button type="button" className="btn" onClick={onClose} data-autofocus={focus ? '' : undefined}>
    Cancel
  </button>
);

/** One text field; Enter confirms. `submit` runs the command and resolves once it succeeded. */
export function TextPrompt({
  title,
  label,
  initial,
  confirm,
  submit,
  onClose,
}: Close & { title: string; label: string; initial: string; confirm: string; submit: (text: string) => Promise<unknown> }) {
  const [text, setText] = useState(initial);
  const action = useAction();
  const go = async () => {
    const done = await action.run(async () => {
      await submit(text);
      return true;
    });
    if (done) onClose();
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={420}
      actions={
        <>
          <Cancel onClose={onClose} />
          <BusyButton primary busy={action.busy} onClick={go}>
            {confirm}
          </BusyButton>
        </>
      }
    >
      <form
        className="form-stack"
        onSubmit={(e) => {
          e.preventDefault();
          void go();
        }}
      >
        <TextField label={label} value={text} onChange={setText} autoFocusFirst />
        <button type="submit" hidden />
        <ErrorText text={action.error} />
      </form>
    </Dialog>
  );
}

/** A question with a dangerous "Delete"; the focus starts on "Cancel". */
export function ConfirmDelete({ title, children, submit, onClose }: Close & { title: string; children: ReactNode; submit: () => Promise<unknown> }) {
  const action = useAction();
  const go = async () => {
    const done = await action.run(async () => {
      await submit();
      return true;
    });
    if (done) onClose();
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={440}
      actions={
        <>
          <Cancel onClose={onClose} focus />
          <BusyButton busy={action.busy} className="btn-danger" onClick={go}>
            Delete
          </BusyButton>
        </>
      }
    >
      <p>{children}</p>
      <ErrorText text={action.error} />
    </Dialog>
  );
}

const TOP_LEVEL = '';

/** The new parent of a node: the top level or any node outside its own subtree. */
export function MoveNodeDialog({ node, nodes, onMoved, onClose }: Close & { node: EpsNode; nodes: EpsNode[]; onMoved: () => void }) {
  const [parent, setParent] = useState(node.parentId === null ? TOP_LEVEL : String(node.parentId));
  const action = useAction();
  const options = [{ value: TOP_LEVEL, label: '(top level)' }, ...moveTargets(nodes, node.id).map((n) => ({ value: String(n.id), label: n.name }))];
  const go = async () => {
    const done = await action.run(async () => unwrapResult(await api.moveEpsNode(node.id, parent === TOP_LEVEL ? null : Number(parent))));
    if (done !== undefined) {
      onMoved();
      onClose();
    }
  };
  return (
    <Dialog
      title={`Move ${node.name}`}
      onClose={onClose}
      width={420}
      actions={
        <>
          <Cancel onClose={onClose} />
          <BusyButton primary busy={action.busy} onClick={go}>
            Move
          </BusyButton>
        </>
      }
    >
      <div className="form-stack">
        <SelectField label="New parent" value={parent} onChange={setParent} options={options} data-autofocus="" />
        <ErrorText text={action.error} />
      </div>
    </Dialog>
  );
}

/** Who may open a project: every user of the directory as a tick box, the members ticked. */
export function MembersDialog({ project, onClose }: Close & { project: ProjectSummary }) {
  const [users, setUsers] = useState<DirectoryUser[] | null>(null);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const load = useAction();
  const save = useAction();

  useEffect(() => {
    void load.run(async () => {
      const [directory, members] = await Promise.all([api.userDirectory(), api.listProjectMembers(project.id)]);
      const memberIds = unwrapResult(members).map((m) => m.userId);
      setUsers(unwrapResult(directory));
      setTicked(new Set(memberIds));
    });
  }, [project.id, load.run]);

  const toggle = (id: number, on: boolean) =>
    setTicked((t) => {
      const next = new Set(t);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const go = async () => {
    const done = await save.run(async () => unwrapResult(await api.setProjectMembers(project.id, [...ticked])));
    if (done !== undefined) onClose();
  };

  return (
    <Dialog
      title={`Members — ${project.code}`}
      onClose={onClose}
      width={460}
      actions={
        <>
          <Cancel onClose={onClose} />
          <BusyButton primary busy={save.busy} disabled={!users} onClick={go}>
            Save
          </BusyButton>
        </>
      }
    >
      <p className="muted">Members can open this project. Administrators can open every project.</p>
      {users && (
        <div className="members-list" role="group" aria-label="Members">
          {users.map((u) => (
            <CheckField key={u.id} label={`${u.name} (${u.username})`} checked={ticked.has(u.id)} onChange={(on) => toggle(u.id, on)} />
          ))}
        </div>
      )}
      <ErrorText text={load.error || save.error} />
    </Dialog>
  );
}
