// Rate analyses, the tender estimate, the productivity library, the rate
// library and the rate suggestions as the core sends them: every figure is a
// decimal text, computed by the core.
export type {
  AnalysisDetail,
  AnalysisLine,
  AnalysisRow,
  Candidate,
  LibraryRate,
  Productivity,
  Suggestion,
  TenderBill,
  TenderView,
} from './generated/types';
