// A project built from its documents and the import reports, as the core sends them.
export type {
  DocsReport,
  FromDocsInput,
  ImportFinding,
  ParticularRow,
  ReconciliationRow,
  StoredReport,
} from './generated/types';
