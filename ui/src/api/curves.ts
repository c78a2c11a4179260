// The time distribution, cash flow, earned value and schedule health check of
// a project, as the core sends them. Money and percentages are decimal texts.
export type {
  CashFlowRow,
  CashFlowView,
  CheckRow,
  DistRow,
  DistTarget,
  DistView,
  EvRowView,
  EvView,
  HealthView,
} from './generated/types';
