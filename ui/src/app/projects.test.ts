// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { epsChoices } from './projects';

describe('the EPS choice', () => {
  it('lists each node under its parent, indented by depth, whatever the order the nodes come in', () => {
    const nodes = [
      { id: 3, parentId: 2, name: 'Apartments' },
      { id: 1, parentId: null, name: 'Enterprise' },
      { id: 4, parentId: null, name: 'Archive' },
      { id: 2, parentId: 1, name: 'Buildings' },
      { id: 5, parentId: 1, name: 'Roads' },
    ];
    const pad = (n: number) => '\u00a0'.repeat(3 * n);
    expect(epsChoices(nodes)).toEqual([
      { value: '1', label: 'Enterprise' },
      { value: '2', label: `${pad(1)}Buildings` },
      { value: '3', label: `${pad(2)}Apartments` },
      { value: '5', label: `${pad(1)}Roads` },
      { value: '4', label: 'Archive' },
    ]);
  });
});
