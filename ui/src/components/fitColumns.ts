// Columns of the windowed grid sized to their content: a column that asks for
// it is as wide as its widest cell text (and never narrower than declared), so
// a figure shows whole.

/** What fitting needs of a column: its id, declared width and whether it fits. */
export interface Fittable {
  id: string;
  width: number;
  fit?: boolean;
}

/** How many of a column's longest texts are measured: the widest is among them. */
const MEASURED = 4;

/**
 * The columns with each `fit` one widened to its widest text plus `padding`
 * (the same column objects where nothing changes). `measure` answers a text's
 * drawn width, or null when it cannot be measured (then nothing is widened).
 * Only the few longest texts of a column are measured, with every digit drawn
 * as a zero, the widest digit, so a long list costs one pass over its texts.
 */
export function fitColumns<Column extends Fittable, Row>(
  columns: Column[],
  rows: readonly Row[],
  text: ((row: Row, column: Column) => string) | undefined,
  measure: (text: string) => number | null,
  padding: number,
): Column[] {
  if (!text || !columns.some((c) => c.fit) || measure('0') === null) return columns;
  return columns.map((column) => {
    if (!column.fit) return column;
    const longest: string[] = [];
    for (const row of rows) {
      const t = text(row, column);
      if (longest.length < MEASURED) longest.push(t);
      else {
        let shortest = 0;
        for (let i = 1; i < longest.length; i++) if (longest[i].length < longest[shortest].length) shortest = i;
        if (t.length > longest[shortest].length) longest[shortest] = t;
      }
    }
    let widest = 0;
    for (const t of longest) widest = Math.max(widest, measure(t.replace(/\d/g, '0')) ?? 0);
    const width = Math.ceil(widest + padding);
    return width > column.width ? { ...column, width } : column;
  });
}
