// A project built from its documents and the import reports, as the core sends them.
export type {
  FromDocsInput,
  ImportFinding,
  StoredReport,
} from './generated/types';
