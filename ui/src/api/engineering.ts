// The engineering services fee bill as the core sends it.
export type { DeliverableRow, EngView, StageRow } from './generated/types';
