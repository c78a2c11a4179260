// The cost dashboard and its manual inputs as the core sends them.
export type { ReportBlock } from './reports';
export type {
  AlertView,
  DashboardView,
  DashSection,
  InputField,
  InputKind,
  InputRow,
  InputsView,
  InputType,
  SectionLayout,
  Tile,
  UploadSummary,
} from './generated/types';
