import type { EpsTree } from '../../api/projects';
import { directCounts, treeLines } from './logic';

export interface EpsTreePanelProps {
  tree: EpsTree;
  selected: number | null;
  onSelect: (id: number) => void;
  writable: boolean;
  onAdd: () => void;
  onAddChild: () => void;
  onRename: () => void;
  onMove: () => void;
  onDelete: () => void;
}

const FOLDER = 'M2 4.5h4l1.5 1.5H14v6.5a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z';

/** The EPS tree with its node buttons; arrows move the selection up and down. */
export function EpsTreePanel({ tree, selected, onSelect, writable, onAdd, onAddChild, onRename, onMove, onDelete }: EpsTreePanelProps) {
  const lines = treeLines(tree.nodes);
  const counts = directCounts(tree);
  const index = lines.findIndex((l) => l.node.id === selected);

  const onKeyDown = (event: React.KeyboardEvent) => {
    let next = -1;
    if (event.key === 'ArrowDown') next = Math.min(lines.length - 1, index + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, index - 1);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = lines.length - 1;
    if (next < 0 || !lines[next]) return;
    event.preventDefault();
    onSelect(lines[next].node.id);
    (event.currentTarget.querySelectorAll<HTMLElement>('[role="treeitem"]')[next] ?? null)?.focus();
  };

  const none = selected === null;
  return (
    <section className="eps-panel" aria-labelledby="eps-heading">
      <div className="eps-head">
        <h2 id="eps-heading" className="eps-title">
          EPS
        </h2>
        {writable && (
          <div className="eps-tools" role="toolbar" aria-label="EPS nodes">
            <button type="button" className="btn btn-small" title="Add node" aria-label="Add node" onClick={onAdd}>
              +
            </button>
            <button type="button" className="btn btn-small" title="Add child node" aria-label="Add child node" disabled={none} onClick={onAddChild}>
              ↳
            </button>
            <button type="button" className="btn btn-small" title="Rename" aria-label="Rename" disabled={none} onClick={onRename}>
              ✎
            </button>
            <button type="button" className="btn btn-small" title="Move" aria-label="Move" disabled={none} onClick={onMove}>
              ⇄
            </button>
            <button type="button" className="btn btn-small" title="Delete (only when empty)" aria-label="Delete (only when empty)" disabled={none} onClick={onDelete}>
              ✕
            </button>
          </div>
        )}
      </div>
      <ul className="eps-tree" role="tree" aria-label="Enterprise project structure" onKeyDown={onKeyDown}>
        {lines.map(({ node, level }, i) => {
          const isSelected = node.id === selected;
          const count = counts.get(node.id) ?? 0;
          return (
            <li
              key={node.id}
              role="treeitem"
              aria-level={level + 1}
              aria-selected={isSelected}
              tabIndex={isSelected || (index < 0 && i === 0) ? 0 : -1}
              className={isSelected ? 'eps-node is-selected' : 'eps-node'}
              style={{ paddingLeft: 8 + 14 * level }}
              onClick={() => onSelect(node.id)}
            >
              <svg className="eps-folder" width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
                <path d={FOLDER} fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
              </svg>
              <span className="eps-name">{node.name}</span>
              {count > 0 && <span className="eps-count">{count}</span>}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
