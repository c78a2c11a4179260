import { useCallback, useEffect, useRef, useState } from 'react';
import { onCommand } from '../../api/bus';
import { api } from '../../api/generated/api';
import { errorText, unwrapResult } from '../../api/client';
import type { EpsNode, EpsTree, ProjectSummary } from '../../api/projects';
import { useApp } from '../../app/AppContext';
import { DataGrid, type Column } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { EpsTreePanel } from './EpsTreePanel';
import { ConfirmDelete, MembersDialog, MoveNodeDialog, TextPrompt } from './ProjectDialogs';
import { ProjectForm } from './ProjectForm';
import {
  CONTRACT_TYPES,
  countLabel,
  keptSelection,
  labelOf,
  newProjectInput,
  openLabel,
  projectsUnder,
  STATUSES,
  toOpenProject,
} from './logic';
import './projects.css';

type Shown =
  | { kind: 'form'; project: ProjectSummary | null; readOnly: boolean }
  | { kind: 'members'; project: ProjectSummary }
  | { kind: 'deleteProject'; project: ProjectSummary }
  | { kind: 'copyProject'; project: ProjectSummary }
  | { kind: 'addNode'; parent: EpsNode | null; under: boolean }
  | { kind: 'renameNode' | 'moveNode' | 'deleteNode'; node: EpsNode }
  | null;

/** The EPS tree, the projects under the selected node, and the dialogs that keep both. */
export function ProjectsWindow() {
  const app = useApp();
  const { canWrite, status, openProjects, setOpenProjects, setSelectedProject, openWindow } = app;
  const writable = canWrite('projects');
  const [tree, setTree] = useState<EpsTree | null>(null);
  const [selectedNode, setSelectedNode] = useState<number | null>(null);
  const [rows, setRows] = useState<number[]>([]);
  const [shown, setShown] = useState<Shown>(null);
  const [error, setError] = useState('');
  const selectedRef = useRef(selectedNode);
  selectedRef.current = selectedNode;

  const load = useCallback(async (select?: number | null) => {
    try {
      const next = unwrapResult(await api.getEpsTree());
      setTree(next);
      setSelectedNode(keptSelection(next.nodes, select === undefined ? selectedRef.current : select));
      setError('');
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const nodes = tree?.nodes ?? [];
  const node = nodes.find((n) => n.id === selectedNode) ?? null;
  const listed = tree ? projectsUnder(tree, selectedNode) : [];
  const chosen = listed.filter((p) => rows.includes(p.id));
  const single = chosen.length === 1 ? chosen[0] : null;

  const choose = (ids: (string | number)[]) => {
    const next = ids.map(Number);
    setRows(next);
    const first = listed.find((p) => p.id === next[0]);
    setSelectedProject(first ? toOpenProject(first) : null);
  };

  // The shell's screen words: refresh, and the new and edit commands of its menus.
  const latest = useRef({ writable, single, openProjects, tree });
  latest.current = { writable, single, openProjects, tree };
  useEffect(
    () =>
      onCommand((name) => {
        const { writable: w, single: one, openProjects: open, tree: t } = latest.current;
        if (name === 'refresh') void load();
        else if (name === 'newProject' && w) setShown({ kind: 'form', project: null, readOnly: false });
        else if (name === 'editProject') {
          const target = one ?? t?.projects.find((p) => p.id === open[0]?.id) ?? null;
          if (target) setShown({ kind: 'form', project: target, readOnly: !w });
        }
      }, 'projects'),
    [load],
  );

  const saved = (project: ProjectSummary) => {
    setOpenProjects(openProjects.map((p) => (p.id === project.id ? toOpenProject(project) : p)));
    setSelectedProject(toOpenProject(project));
    setRows([project.id]);
    void load();
  };

  const openChosen = () => {
    setOpenProjects(chosen.map(toOpenProject));
  };

  const columns: Column<ProjectSummary>[] = [
    { key: 'code', header: 'Code', value: (p) => p.code, width: 120 },
    { key: 'name', header: 'Project name', value: (p) => p.name, width: 260 },
    { key: 'eps', header: 'EPS', value: (p) => nodes.find((n) => n.id === p.epsNodeId)?.name ?? '', width: 140 },
    { key: 'client', header: 'Client', value: (p) => p.client, width: 140 },
    { key: 'consultant', header: 'Consultant', value: (p) => p.consultant, width: 140 },
    { key: 'contractType', header: 'Contract type', value: (p) => labelOf(CONTRACT_TYPES, p.contractType), width: 150 },
    { key: 'status', header: 'Status', value: (p) => labelOf(STATUSES, p.status), width: 100 },
    { key: 'currency', header: 'Currency', value: (p) => p.currency, width: 90 },
    { key: 'start', header: 'Start', value: (p) => p.start, width: 105 },
    { key: 'completion', header: 'Completion', value: (p) => p.completion, width: 105 },
    { key: 'dataDate', header: 'Data date', value: (p) => p.dataDate, width: 105 },
  ];

  if (!tree) return error ? <ErrorText text={error} /> : <p className="window-note">Loading projects…</p>;

  const addUnder = (parent: EpsNode | null, under: boolean) => setShown({ kind: 'addNode', parent, under });
  const parentOf = (n: EpsNode | null) => nodes.find((x) => x.id === n?.parentId) ?? null;

  return (
    <div className="projects-window">
      <div className="screen-toolbar projects-toolbar" role="toolbar" aria-label="Projects">
        {writable ? (
          <>
            <button type="button" className="btn btn-primary" disabled={!node} onClick={() => setShown({ kind: 'form', project: null, readOnly: false })}>
              New project
            </button>
            <button type="button" className="btn" disabled={!single} onClick={() => single && setShown({ kind: 'form', project: single, readOnly: false })}>
              Edit
            </button>
            <button type="button" className="btn" disabled={!single} onClick={() => single && setShown({ kind: 'members', project: single })}>
              Members…
            </button>
            <button type="button" className="btn" disabled={!single} onClick={() => single && setShown({ kind: 'copyProject', project: single })}>
              Copy…
            </button>
            <button type="button" className="btn" disabled={!single} onClick={() => single && setShown({ kind: 'deleteProject', project: single })}>
              Delete
            </button>
          </>
        ) : (
          <button type="button" className="btn" disabled={!single} onClick={() => single && setShown({ kind: 'form', project: single, readOnly: true })}>
            Details
          </button>
        )}
        <button type="button" className="btn" disabled={chosen.length === 0} onClick={openChosen}>
          {openLabel(chosen.length)}
        </button>
        <button type="button" className="btn" title="Refresh data (Shift+F9)" onClick={() => void load()}>
          ⟲ Refresh
        </button>
        <span className="toolbar-spacer" />
        <span className="projects-count" aria-live="polite">
          {countLabel(listed.length, node?.name ?? null)}
        </span>
      </div>
      <ErrorText text={error} />
      <div className="projects-body">
        <EpsTreePanel
          tree={tree}
          selected={selectedNode}
          onSelect={(id) => {
            setSelectedNode(id);
            choose([]);
          }}
          writable={writable}
          onAdd={() => addUnder(parentOf(node), false)}
          onAddChild={() => node && addUnder(node, true)}
          onRename={() => node && setShown({ kind: 'renameNode', node })}
          onMove={() => node && setShown({ kind: 'moveNode', node })}
          onDelete={() => node && setShown({ kind: 'deleteNode', node })}
        />
        <div className="projects-grid">
          <DataGrid
            label="Projects"
            columns={columns}
            rows={listed}
            rowKey={(p) => p.id}
            selectedKeys={chosen.map((p) => p.id)}
            onSelectionChange={choose}
            onActivate={(p) => setOpenProjects([toOpenProject(p)])}
            empty={writable ? 'No projects here yet. Use New project to add one.' : 'No projects here.'}
          />
        </div>
      </div>
      {!writable && (
        <p className="projects-readonly muted">
          Read-only: your access profile or edition does not allow changes here.{' '}
          <button type="button" className="btn btn-small" onClick={() => openWindow('user_guide')}>
            Learn more
          </button>
        </p>
      )}

      {shown?.kind === 'form' && (
        <ProjectForm
          project={shown.project}
          initial={newProjectInput(nodes, selectedNode, status?.open?.defaultCurrency)}
          nodes={nodes}
          readOnly={shown.readOnly}
          onClose={() => setShown(null)}
          onSaved={saved}
        />
      )}
      {shown?.kind === 'members' && <MembersDialog project={shown.project} onClose={() => setShown(null)} />}
      {shown?.kind === 'deleteProject' && (
        <ConfirmDelete
          title="Delete project"
          onClose={() => setShown(null)}
          submit={async () => {
            const p = shown.project;
            unwrapResult(await api.deleteProject(p.id));
            setOpenProjects(openProjects.filter((o) => o.id !== p.id));
            setSelectedProject(null);
            setRows([]);
            await load();
          }}
        >
          Delete{' '}
          <strong>
            {shown.project.code} — {shown.project.name}
          </strong>
          ? It is kept in the audit trail and can be restored by support.
        </ConfirmDelete>
      )}
      {shown?.kind === 'copyProject' && (
        <TextPrompt
          title={`Copy ${shown.project.code}`}
          label="Code for the copy"
          initial={`${shown.project.code}-COPY`}
          confirm="Copy project"
          onClose={() => setShown(null)}
          submit={async (code) => {
            unwrapResult(await api.copyProject(shown.project.id, code, `${shown.project.name} (copy)`));
            await load();
          }}
        />
      )}
      {shown?.kind === 'addNode' && (
        <TextPrompt
          title={shown.under && shown.parent ? `Add a node under ${shown.parent.name}` : 'Add EPS node'}
          label="Name"
          initial=""
          confirm="Add"
          onClose={() => setShown(null)}
          submit={async (name) => {
            const added = unwrapResult(await api.addEpsNode(shown.parent?.id ?? null, name));
            await load(added.id);
          }}
        />
      )}
      {shown?.kind === 'renameNode' && (
        <TextPrompt
          title="Rename EPS node"
          label="Name"
          initial={shown.node.name}
          confirm="Rename"
          onClose={() => setShown(null)}
          submit={async (name) => {
            unwrapResult(await api.renameEpsNode(shown.node.id, name));
            await load();
          }}
        />
      )}
      {shown?.kind === 'moveNode' && <MoveNodeDialog node={shown.node} nodes={nodes} onMoved={() => void load()} onClose={() => setShown(null)} />}
      {shown?.kind === 'deleteNode' && (
        <ConfirmDelete
          title="Delete EPS node"
          onClose={() => setShown(null)}
          submit={async () => {
            unwrapResult(await api.deleteEpsNode(shown.node.id));
            await load(shown.node.parentId);
          }}
        >
          Delete <strong>{shown.node.name}</strong>? Only empty nodes (no sub-nodes or projects) can be deleted.
        </ConfirmDelete>
      )}
    </div>
  );
}
