// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { EpsNode, EpsTree, ProjectSummary } from '../../api/projects';
import { countLabel, directCounts, keptSelection, labelOf, moveTargets, openLabel, projectsUnder, STATUSES, treeLines } from './logic';

const node = (id: number, parentId: number | null, name: string): EpsNode => ({ id, parentId, name, sort: 0 });
// Enterprise(1) > Region(2) > Site(3); Other(4) at the top level.
const nodes = [node(1, null, 'Enterprise'), node(4, null, 'Other'), node(2, 1, 'Region'), node(3, 2, 'Site')];
const project = (id: number, epsNodeId: number): ProjectSummary => ({
  id, uuid: `U${id}`, epsNodeId, code: `P${id}`, name: `Project ${id}`, client: '', consultant: '', contractor: '', currency: 'SAR',
  status: 'active', contractType: 'remeasured', start: null, completion: null, dataDate: null, version: 1, updatedAt: '',
});
const tree: EpsTree = { nodes, projects: [project(10, 3), project(11, 2), project(12, 4)] };

describe('projects screen logic', () => {
  it('draws each node above its children, roots in list order', () => {
    expect(treeLines(nodes).map((l) => `${l.node.name}:${l.level}`)).toEqual(['Enterprise:0', 'Region:1', 'Site:2', 'Other:0']);
  });

  it('lists the projects of a node and everything below it, but counts only its own', () => {
    const cases: [number | null, number[]][] = [
      [1, [10, 11]],
      [2, [10, 11]],
      [3, [10]],
      [4, [12]],
      [null, []],
    ];
    for (const [id, expected] of cases) expect(projectsUnder(tree, id).map((p) => p.id), String(id)).toEqual(expected);
    expect([...directCounts(tree)]).toEqual([
      [3, 1],
      [2, 1],
      [4, 1],
    ]);
  });

  it('never offers a node itself or its subtree as a new parent', () => {
    expect(moveTargets(nodes, 2).map((n) => n.id)).toEqual([1, 4]);
    expect(moveTargets(nodes, 3).map((n) => n.id)).toEqual([1, 4, 2]);
  });

  it('keeps the selected node while it exists, else the first root', () => {
    expect(keptSelection(nodes, 3)).toBe(3);
    expect(keptSelection(nodes, 99)).toBe(1);
    expect(keptSelection(nodes, null)).toBe(1);
    expect(keptSelection([], 3)).toBeNull();
  });

  it('words the counts and the open button', () => {
    expect([countLabel(1, 'Site'), countLabel(0, 'Site'), countLabel(2, null)]).toEqual(['1 project in Site', '0 projects in Site', '2 projects']);
    expect([openLabel(0), openLabel(1), openLabel(3)]).toEqual(['Open project', 'Open project', 'Open 3 projects together']);
    expect([labelOf(STATUSES, 'on-hold'), labelOf(STATUSES, 'odd')]).toEqual(['On hold', 'odd']);
  });
});
