// The commercial registers and contractual notices as the core sends them.

export type {
  ColDef,
  ColKind,
  Notice,
  NoticeTemplate,
  RegisterDef,
  RegisterRowInput,
  RegisterRowView,
  RegisterView,
  TimeBar,
} from './generated/types';
