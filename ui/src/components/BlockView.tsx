// The one view of report blocks, shared by the report preview and the
// dashboard: headings, paragraphs, label-value fields and tables with their
// strong rows and total row.
import type { ReportBlock } from '../api/reports';
import { blockCell, blockFieldValue, isEndColumn } from './blockText';
import './BlockView.css';

export interface BlockViewProps {
  block: ReportBlock;
  /** Called with the row index when a body row of a table is clicked. */
  onRowClick?: (row: number) => void;
}

export function BlockView({ block, onRowClick }: BlockViewProps) {
  if (block.type === 'heading') return <h2 className="report-heading">{block.text}</h2>;
  if (block.type === 'text') return <p>{block.text}</p>;
  if (block.type === 'fields') {
    return (
      <dl className="report-fields">
        {block.pairs.map(([label, value], i) => (
          <div key={i}>
            <dt>{label}</dt>
            <dd>{blockFieldValue(value)}</dd>
          </div>
        ))}
      </dl>
    );
  }
  if (block.rows.length === 0 && !block.total) return <p className="window-note">None.</p>;
  const cells = (row: string[]) =>
    block.columns.map((c, i) => {
      const end = isEndColumn(c.kind);
      return (
        <td key={i} className={end ? 'num' : undefined} dir={end ? 'ltr' : undefined}>
          {blockCell(row[i] ?? '', c.kind)}
        </td>
      );
    });
  const strong = new Set(block.strong);
  return (
    <table className="report-table">
      <thead>
        <tr>
          {block.columns.map((c, i) => (
            <th key={i} className={isEndColumn(c.kind) ? 'num' : undefined}>
              {c.label}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {block.rows.length === 0 ? (
          <tr>
            <td colSpan={block.columns.length}>None.</td>
          </tr>
        ) : (
          block.rows.map((row, r) => (
            <tr
              key={r}
              className={[strong.has(r) ? 'is-strong' : '', onRowClick ? 'is-link' : ''].join(' ').trim() || undefined}
              onClick={onRowClick ? () => onRowClick(r) : undefined}
            >
              {cells(row)}
            </tr>
          ))
        )}
      </tbody>
      {block.total && (
        <tfoot>
          <tr className="is-strong">{cells(block.total)}</tr>
        </tfoot>
      )}
    </table>
  );
}
