// The records of project files (.kvx): the header of a file and the report of
// an import or a merge.
export type { Conflict, KvxInfo, MergeReport } from './generated/types';
