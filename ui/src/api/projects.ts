// The project records of the command interface: the EPS tree, projects, their
// members, the project defaults and the contract and payment terms.

export interface EpsNode {
  id: number;
  parentId: number | null;
  name: string;
  sort: number;
}

export interface ProjectSummary {
  id: number;
  uuid: string;
  epsNodeId: number;
  code: string;
  name: string;
  client: string;
  consultant: string;
  contractor: string;
  currency: string;
  status: string;
  contractType: string;
  start: string | null;
  completion: string | null;
  dataDate: string | null;
  version: number;
  updatedAt: string;
}

/** The live nodes (by sort, then name) and the projects the user may see (by code). */
export interface EpsTree {
  nodes: EpsNode[];
  projects: ProjectSummary[];
}

export interface ProjectInput {
  epsNodeId: number;
  code: string;
  name: string;
  client: string;
  consultant: string;
  contractor: string;
  currency: string;
  status: string;
  contractType: string;
  start: string | null;
  completion: string | null;
}

export interface ProjectMember {
  userId: number;
  name: string;
  username: string;
  role: string;
}

/** A user who may be chosen as a project member. */
export interface DirectoryUser {
  id: number;
  name: string;
  username: string;
}

/** The contract and payment fields that project defaults and a project's terms share. */
interface ContractTermFields {
  contractType: string;
  form: string;
  methodOfMeasurement: string;
  dlpDays: number;
  retentionPct: string;
  retentionLimitPct: string;
  advancePct: string;
  recoveryPct: string;
  vatPct: string;
  mosPct: string;
  ipaDays: number;
  ipcDays: number;
  payDays: number;
  cutoffRule: string;
  cutoffDay: number | null;
}

export interface ProjectDefaults extends ContractTermFields {
  precedence: string[];
}

export interface Terms extends ContractTermFields {
  start: string | null;
  completion: string | null;
  signed: string | null;
  /** [[regular cut-off, moved cut-off], …] as YYYY-MM-DD. */
  cutoffExceptions: [string, string][];
}
