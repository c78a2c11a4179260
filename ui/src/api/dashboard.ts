// The cost dashboard and its manual inputs as the core sends them. A section's
// blocks are read through the report blocks' union (each block carries the
// fields of its type only).
import type { DashboardView as WireView, DashSection as WireSection } from './generated/types';
import type { ReportBlock } from './reports';

export type { ReportBlock } from './reports';
export type { AlertView, InputField, InputKind, InputRow, InputsView, InputType, SectionLayout, Tile, UploadSummary } from './generated/types';

export type DashSection = Omit<WireSection, 'blocks'> & { blocks: ReportBlock[] };

export type DashboardView = Omit<WireView, 'sections'> & { sections: DashSection[] };
