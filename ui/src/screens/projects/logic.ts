// The projects screen's calculations on one EPS tree reply, kept apart from the
// page so that they can be tested as tables.
import type { EpsNode, EpsTree, ProjectInput, ProjectSummary } from '../../api/projects';

export { CONTRACT_TYPES, STATUSES, labelOf, toOpenProject } from '../../app/projects';

/** The children of a node (null: the roots), in the order of `nodes`. */
export function childrenOf(nodes: EpsNode[], parentId: number | null): EpsNode[] {
  return nodes.filter((n) => n.parentId === parentId);
}

/** One line of the drawn tree: the node and its depth (0 for a root). */
export interface TreeLine {
  node: EpsNode;
  level: number;
}

/** The tree drawn top-down: each node followed by its children. */
export function treeLines(nodes: EpsNode[]): TreeLine[] {
  const out: TreeLine[] = [];
  const visit = (parentId: number | null, level: number) => {
    for (const node of childrenOf(nodes, parentId)) {
      out.push({ node, level });
      visit(node.id, level + 1);
    }
  };
  visit(null, 0);
  return out;
}

/** The node and every node below it. */
export function subtreeIds(nodes: EpsNode[], id: number): Set<number> {
  const ids = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const n of nodes) {
      if (n.parentId !== null && ids.has(n.parentId) && !ids.has(n.id)) {
        ids.add(n.id);
        grew = true;
      }
    }
  }
  return ids;
}

/** The projects filed under the node or below it; none without a node. */
export function projectsUnder(tree: EpsTree, nodeId: number | null): ProjectSummary[] {
  if (nodeId === null) return [];
  const ids = subtreeIds(tree.nodes, nodeId);
  return tree.projects.filter((p) => ids.has(p.epsNodeId));
}

/** The number of visible projects filed directly under each node. */
export function directCounts(tree: EpsTree): Map<number, number> {
  const counts = new Map<number, number>();
  for (const p of tree.projects) counts.set(p.epsNodeId, (counts.get(p.epsNodeId) ?? 0) + 1);
  return counts;
}

/** The parents a node may move under: every node but itself and those below it. */
export function moveTargets(nodes: EpsNode[], id: number): EpsNode[] {
  const own = subtreeIds(nodes, id);
  return nodes.filter((n) => !own.has(n.id));
}

/** The node to keep selected after a reload: the same one while it exists, else the first root. */
export function keptSelection(nodes: EpsNode[], selected: number | null): number | null {
  if (selected !== null && nodes.some((n) => n.id === selected)) return selected;
  return childrenOf(nodes, null)[0]?.id ?? null;
}

/** The input of a new project: under the selected node (else the first node, else 1). */
export function newProjectInput(nodes: EpsNode[], selected: number | null, currency: string | null | undefined): ProjectInput {
  return {
    epsNodeId: selected ?? nodes[0]?.id ?? 1,
    code: '',
    name: '',
    client: '',
    consultant: '',
    contractor: '',
    currency: currency || 'SAR',
    status: 'active',
    contractType: 'remeasured',
    start: null,
    completion: null,
  };
}

export function inputOf(p: ProjectSummary): ProjectInput {
  return {
    epsNodeId: p.epsNodeId,
    code: p.code,
    name: p.name,
    client: p.client,
    consultant: p.consultant,
    contractor: p.contractor,
    currency: p.currency,
    status: p.status,
    contractType: p.contractType,
    start: p.start,
    completion: p.completion,
  };
}

/** "Open project", or "Open 3 projects together" for several rows. */
export function openLabel(count: number): string {
  return count > 1 ? `Open ${count} projects together` : 'Open project';
}

/** "4 projects in Region", "1 project in Enterprise". */
export function countLabel(count: number, nodeName: string | null): string {
  const text = `${count} ${count === 1 ? 'project' : 'projects'}`;
  return nodeName ? `${text} in ${nodeName}` : text;
}
