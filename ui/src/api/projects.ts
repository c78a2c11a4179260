// The project records of the command interface: the EPS tree, projects, their
// members, the project defaults and the contract and payment terms.

export type { EpsNode, EpsTree, ProjectDefaults, ProjectInput, ProjectMember, ProjectSummary, Terms } from './generated/types';

/** A user who may be chosen as a project member. */
export interface DirectoryUser {
  id: number;
  name: string;
  username: string;
}
