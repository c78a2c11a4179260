import type { BoqView } from '../../api/boq';
import { counted } from '../../components/counted';
import { formatMoney } from '../../components/decimalText';

interface StatusProps {
  view: BoqView;
  /** Only the view's first items have come: the count and sums wait for the rest. */
  arriving?: boolean;
  decimals: number;
  onDecimals: (by: number) => void;
}

/** The item count, the contract sums (always two decimals) and the decimals setting. */
export function BoqStatusBar({ view, arriving = false, decimals, onDecimals }: StatusProps) {
  return (
    <div className="boq-status" aria-label="BOQ totals">
      {arriving ? <span>Loading BOQ…</span> : <Sums view={view} />}
      <span className="toolbar-spacer" />
      <span className="boq-decimals">
        Decimals {decimals}
        <button type="button" className="btn btn-small boq-icon" aria-label="Fewer decimals" title="Fewer decimals" disabled={decimals <= 0} onClick={() => onDecimals(-1)}>
          −
        </button>
        <button type="button" className="btn btn-small boq-icon" aria-label="More decimals" title="More decimals" disabled={decimals >= 6} onClick={() => onDecimals(1)}>
          +
        </button>
      </span>
    </div>
  );
}

function Sums({ view }: { view: BoqView }) {
  const { totals } = view;
  return (
    <>
      <span>{counted(view.items.length, 'item')}</span>
      <span>
        Original contract{totals.fromBaseline ? ' (contract baseline)' : ''}:{' '}
        <strong>
          {formatMoney(totals.original, 2)} {view.currency}
        </strong>
      </span>
      <span>
        Variations: <strong>{formatMoney(totals.variations, 2)}</strong>
      </span>
      <span>
        Revised contract: <strong>{formatMoney(totals.revised, 2)}</strong>
      </span>
    </>
  );
}
