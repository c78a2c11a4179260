// Variations, provisional and prime-cost sums, their instructions and the
// milestones as the core sends them. Money, quantities and rates are decimal
// text. A milestone's value, claimed and certified are read-only.
import type { VoLineRow } from './generated/types';

export type {
  Instruction,
  Milestone,
  SumRow,
  VariationDetail,
  VariationHeader,
  VariationRow,
  VoLineRow,
} from './generated/types';

/** What a line save sends: the stored fields of a line. */
export type VoLineInput = Omit<VoLineRow, 'itemRef' | 'originalRate' | 'amount'>;
