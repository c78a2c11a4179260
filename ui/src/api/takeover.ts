// The take-over of a running project, as the core sends it.
export type { ImportFinding, TakeoverSummary } from './generated/types';
