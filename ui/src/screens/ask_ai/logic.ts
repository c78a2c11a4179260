// The texts and rules of the AI assistant window: what the Ask tab says and
// when it may ask, the settings dialog's arguments, and the contract
// particulars as the table shows them.
import type { AiParticular } from '../../api/generated/types';

export const NOTE =
  'The AI assistant is optional. When it is off or cannot be reached, every feature still works by hand. Your API key is kept in this computer\'s credential store, never in the workspace.';
export const QUESTION_PLACEHOLDER = 'e.g. Which variations are holding up the final account, and what is still to be certified?';
export const CONTRACT_INTRO =
  'The assistant reads the contract particulars (retention, advance, VAT, defects period, dates…) from a PDF. Check them, untick what is wrong, then apply them to the contract terms.';
export const DOCUMENT_FILTER = { name: 'Document', extensions: ['pdf', 'xlsx', 'xls', 'txt', 'csv'] };
export const CONTRACT_FILTER = { name: 'Contract (PDF)', extensions: ['pdf'] };

/** The line above the question: the one open project it asks about, else what to do. */
export function askIntro(project: { code: string; name: string } | null): string {
  if (!project) return 'Open a project to ask about it, or attach a document.';
  return `Ask about ${project.code} — ${project.name}. The assistant answers from the project's figures and, if you attach one, a document.`;
}

/** "Ask" waits for a running question, a question that is not blank, and a project or a document to ask about. */
export function canAsk(state: { running: boolean; question: string; hasProject: boolean; hasDocument: boolean }): boolean {
  return !state.running && state.question.trim() !== '' && (state.hasProject || state.hasDocument);
}

/** The maximum tokens field as sent: a text that is no whole number is 0 (the core raises it to 100). */
export function maxTokensArg(text: string): number {
  const value = Number(text.trim());
  if (!Number.isFinite(value)) return 0;
  return Math.max(-2147483648, Math.min(2147483647, Math.trunc(value)));
}

/** The typed key as sent: an empty field keeps the stored key. */
export const apiKeyArg = (typed: string): string | null => (typed === '' ? null : typed);

export const keyLabel = (hasKey: boolean) => (hasKey ? 'API key (stored — type to replace)' : 'API key');

/** One particular of the table: ticked, with its value as the user left it. */
export interface ParticularRow {
  particular: AiParticular;
  ticked: boolean;
  value: string;
}

/** The read particulars, each ticked except the contract sum, which never changes the terms. */
export function particularRows(particulars: readonly AiParticular[]): ParticularRow[] {
  return particulars.map((particular) => ({ particular, ticked: particular.key !== 'contract_sum', value: particular.value }));
}

export const particularLabel = (p: AiParticular) => p.label || p.key;

/** The ticked particulars with their edited values, as applying sends them. */
export function tickedParticulars(rows: readonly ParticularRow[]): AiParticular[] {
  return rows.filter((row) => row.ticked).map((row) => ({ ...row.particular, value: row.value }));
}

export const appliedText = (n: number) => `${n} particular(s) applied to the contract terms.`;

/** The file's name without its folder. */
export const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;
