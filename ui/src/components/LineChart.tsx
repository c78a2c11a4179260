// The one chart of the page: monthly series as lines over a 760 × 220 drawing,
// a value scale from 0 with five grid lines, every k-th month labelled and a
// legend below. Values are decimal texts; an empty one leaves its month out.
import { formatMoney } from './decimalText';
import { chartScale, monthLabelStep, seriesPoints } from './lineChartLogic';

export interface ChartSeries {
  name: string;
  /** Aligned with the months; null or "" where the series has no value. */
  values: (string | null)[];
  colour: string;
  dashed?: boolean;
}

export const CHART = { width: 760, height: 220, left: 78, right: 12, top: 12, bottom: 34 } as const;

export function LineChart({ label, months, series }: { label: string; months: string[]; series: ChartSeries[] }) {
  if (months.length === 0) return <p className="window-note">No data to chart yet.</p>;
  const { max, ticks } = chartScale(series.map((s) => s.values));
  const step = monthLabelStep(months.length);
  const plotW = CHART.width - CHART.left - CHART.right;
  const plotH = CHART.height - CHART.top - CHART.bottom;
  const x = (i: number) => CHART.left + (months.length === 1 ? plotW / 2 : (i * plotW) / (months.length - 1));
  const y = (v: number) => CHART.top + plotH - (v / max) * plotH;
  return (
    <figure className="line-chart">
      <svg viewBox={`0 0 ${CHART.width} ${CHART.height}`} width={CHART.width} height={CHART.height} role="img" aria-label={label}>
        {ticks.map((t) => (
          <g key={t}>
            <line x1={CHART.left} x2={CHART.width - CHART.right} y1={y(t)} y2={y(t)} stroke="#ddd" />
            <text x={CHART.left - 6} y={y(t) + 4} textAnchor="end" fontSize="11">
              {formatMoney(String(Math.round(t)), 0)}
            </text>
          </g>
        ))}
        {months.map((m, i) =>
          i % step === 0 ? (
            <text key={m} x={x(i)} y={CHART.height - CHART.bottom + 16} textAnchor="middle" fontSize="11">
              {m}
            </text>
          ) : null,
        )}
        {series.map((s) => (
          <polyline
            key={s.name}
            fill="none"
            stroke={s.colour}
            strokeWidth={2}
            strokeDasharray={s.dashed ? '6 4' : undefined}
            points={seriesPoints(s.values)
              .map(([i, v]) => `${x(i)},${y(v)}`)
              .join(' ')}
          >
            <title>{s.name}</title>
          </polyline>
        ))}
      </svg>
      <figcaption className="chart-legend">
        {series.map((s) => (
          <span key={s.name}>
            <svg width="24" height="10" aria-hidden="true">
              <line x1="0" x2="24" y1="5" y2="5" stroke={s.colour} strokeWidth={2} strokeDasharray={s.dashed ? '6 4' : undefined} />
            </svg>{' '}
            {s.name}
          </span>
        ))}
      </figcaption>
    </figure>
  );
}
