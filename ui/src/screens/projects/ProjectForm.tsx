import { useState } from 'react';
import { api } from '../../api/generated/api';
import { CommandFailure, unwrapResult } from '../../api/client';
import type { EpsNode, ProjectInput, ProjectSummary } from '../../api/projects';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { SelectField, TextField } from '../../components/Field';
import { useAction } from '../../components/useAction';
import { epsChoices } from '../../app/projects';
import { CONTRACT_TYPES, inputOf, STATUSES } from './logic';

export interface ProjectFormProps {
  /** The project to change; none for a new one. */
  project: ProjectSummary | null;
  /** The input a new project starts with. */
  initial: ProjectInput;
  nodes: EpsNode[];
  readOnly: boolean;
  onClose: () => void;
  /** The saved (or reloaded) project; the form closes itself. */
  onSaved: (project: ProjectSummary) => void;
}

/**
 * The project form: creates a project or saves one with its version. When a
 * newer copy was saved meanwhile it offers to load that copy or to save the
 * typed values over it.
 */
export function ProjectForm({ project, initial, nodes, readOnly, onClose, onSaved }: ProjectFormProps) {
  const [input, setInput] = useState<ProjectInput>(() => (project ? inputOf(project) : initial));
  const [conflict, setConflict] = useState(false);
  const action = useAction();
  const set = <K extends keyof ProjectInput>(key: K) => (value: ProjectInput[K]) => setInput((i) => ({ ...i, [key]: value }));
  const date = (key: 'start' | 'completion') => (value: string) => set(key)(value === '' ? null : value);

  const finish = (saved: ProjectSummary | undefined) => {
    if (!saved) return;
    onSaved(saved);
    onClose();
  };

  const save = (version?: number) =>
    action.run(async () => {
      try {
        return project
          ? unwrapResult(await api.updateProject(project.id, version ?? project.version, input))
          : unwrapResult(await api.createProject(input));
      } catch (error) {
        setConflict(error instanceof CommandFailure && error.kind === 'conflict');
        throw error;
      }
    });

  const loadNewer = async () => {
    if (!project) return;
    finish(await action.run(async () => unwrapResult(await api.getProject(project.id))));
  };

  const keepMine = async () => {
    if (!project) return;
    const newer = await action.run(async () => unwrapResult(await api.getProject(project.id)));
    if (newer) finish(await save(newer.version));
  };

  const title = readOnly ? 'Project' : project ? 'Project preferences' : 'New project';
  let actions;
  if (readOnly) {
    actions = (
      <button type="button" className="btn" onClick={onClose}>
        Close
      </button>
    );
  } else if (conflict) {
    actions = (
      <>
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <BusyButton busy={action.busy} onClick={loadNewer}>
          Load the newer copy
        </BusyButton>
        <BusyButton primary busy={action.busy} onClick={keepMine}>
          Keep my changes
        </BusyButton>
      </>
    );
  } else {
    actions = (
      <>
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <BusyButton primary busy={action.busy} onClick={async () => finish(await save())}>
          {project ? 'Save' : 'Create project'}
        </BusyButton>
      </>
    );
  }

  return (
    <Dialog title={title} onClose={onClose} width={620} actions={actions}>
      <form
        className="form-grid"
        onSubmit={async (e) => {
          e.preventDefault();
          if (!readOnly && !conflict) finish(await save());
        }}
      >
        <fieldset className="form-wide project-form-fields" disabled={readOnly}>
          <legend className="visually-hidden">Project particulars</legend>
          <TextField label="Project code" value={input.code} onChange={set('code')} maxLength={40} autoFocusFirst />
          <SelectField
            label="EPS node"
            value={String(input.epsNodeId)}
            onChange={(v) => set('epsNodeId')(Number(v))}
            options={epsChoices(nodes)}
          />
          <div className="form-wide">
            <TextField label="Project name" value={input.name} onChange={set('name')} />
          </div>
          <TextField label="Client" value={input.client} onChange={set('client')} />
          <TextField label="Consultant / PMC" value={input.consultant} onChange={set('consultant')} />
          <TextField label="Contractor" value={input.contractor} onChange={set('contractor')} />
          <TextField label="Currency" value={input.currency} onChange={(v) => set('currency')(v.toUpperCase())} maxLength={3} />
          <SelectField label="Contract type" value={input.contractType} onChange={set('contractType')} options={CONTRACT_TYPES} />
          <SelectField label="Status" value={input.status} onChange={set('status')} options={STATUSES} />
          <TextField label="Start" type="date" value={input.start ?? ''} onChange={date('start')} />
          <TextField label="Completion" type="date" value={input.completion ?? ''} onChange={date('completion')} />
        </fieldset>
        {!project && !readOnly && (
          <p className="form-wide muted">
            Payment terms start from the standard defaults (retention 10 %, advance 15 %, VAT 0 %); set them per project later.
          </p>
        )}
        <button type="submit" hidden />
        <div className="form-wide">
          <ErrorText text={action.error} />
        </div>
      </form>
    </Dialog>
  );
}
