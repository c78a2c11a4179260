// The commercial registers and contractual notices as the core sends them.

export type {
  ColDef,
  ColKind,
  FlagLevel,
  Notice,
  NoticeTemplate,
  RegisterDef,
  RegisterRowInput,
  RegisterRowView,
  RegisterView,
  TimeBar,
  TimeBarState,
} from './generated/types';
