// The sentence that sums up a take-over import.
import type { TakeoverSummary } from '../../api/takeover';
import { counted } from '../../components/counted';

/** "Imported 2 certificates, 1 payment, 0 variations, 3 cost lines and 1 subcontractor." */
export function countsSentence(s: TakeoverSummary): string {
  return (
    `Imported ${counted(s.certificates, 'certificate')}, ${counted(s.payments, 'payment')}, ${counted(s.variations, 'variation')}, ` +
    `${counted(s.costs, 'cost line')} and ${counted(s.subcontractors, 'subcontractor')}.`
  );
}
