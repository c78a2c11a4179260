// The arithmetic of the line chart, kept apart so that it is tested alone.

/** The top of the scale (the largest value, at least 1) and the grid values at 0, 25, 50, 75 and 100 % of it. */
export function chartScale(series: (string | null)[][]): { max: number; ticks: number[] } {
  let max = 1;
  for (const values of series) {
    for (const v of values) {
      const n = v === null || v === '' ? NaN : Number(v);
      if (Number.isFinite(n) && n > max) max = n;
    }
  }
  return { max, ticks: [0, 0.25, 0.5, 0.75, 1].map((f) => f * max) };
}

/** Every k-th month is labelled: the number of months ÷ 12 rounded up, at least 1. */
export function monthLabelStep(months: number): number {
  return Math.max(1, Math.ceil(months / 12));
}

/** The [month index, value] points of a series, its empty values left out. */
export function seriesPoints(values: (string | null)[]): [number, number][] {
  const out: [number, number][] = [];
  values.forEach((v, i) => {
    if (v === null || v === '') return;
    const n = Number(v);
    if (Number.isFinite(n)) out.push([i, n]);
  });
  return out;
}
