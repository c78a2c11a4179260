// The workbook actions of the BOQ screen that need no dialog of their own:
// the export and the update import go from the file dialog straight to their
// command. Each answers the status message, or null when nothing was done; a
// failure goes to the screen's error banner.
import type { BoqView } from '../../../api/boq';
import { openDialog, saveDialog } from '../../../api/bridge';
import { errorText, type CommandResult } from '../../../api/client';
import { api } from '../../../api/generated/api';
import type { Call } from '../../../app/boqViewStore';
import { BOQ_IMPORT_FILTER, EXCEL_WORKBOOK_FILTER, exportFileName, fileNameOf, importedText, updatedText, type ImportPreview, type UpdateSummary } from './workbook';

export interface WorkbookStore {
  run(call: Call<BoqView>): Promise<boolean>;
  runRaw<T>(call: Call<T>): Promise<CommandResult<T> | null>;
  setView(view: BoqView): void;
  setError(text: string): void;
}

/** Runs in turn after the store's commands, so the workbook holds the edits sent before it. */
export async function exportBoq(projectId: number, code: string, forEditing: boolean, store: WorkbookStore): Promise<string | null> {
  try {
    const path = await saveDialog({ defaultPath: exportFileName(code, forEditing), filters: [EXCEL_WORKBOOK_FILTER] });
    if (!path) return null;
    const result = await store.runRaw(() => api.exportBoqExcel(projectId, path, forEditing));
    if (!result) return null;
    if (result.status === 'error') {
      store.setError(result.error.message);
      return null;
    }
    return `Exported to ${fileNameOf(path)}`;
  } catch (e) {
    store.setError(errorText(e));
    return null;
  }
}

/** Asks for a BOQ file and reads its preview; null when cancelled or failed. */
export async function readImport(setError: (text: string) => void): Promise<{ path: string; preview: ImportPreview } | null> {
  try {
    const path = await openDialog({ filters: [BOQ_IMPORT_FILTER] });
    if (!path) return null;
    const result = await api.previewBoqImport(path);
    if (result.status === 'error') {
      setError(result.error.message);
      return null;
    }
    return { path, preview: result.data as ImportPreview };
  } catch (e) {
    setError(errorText(e));
    return null;
  }
}

/** Writes a preview through the store (its conflict dialog included); the status message on success. */
export async function applyImport(projectId: number, preview: ImportPreview, store: WorkbookStore): Promise<string | null> {
  const ok = await store.run((version) => api.importBoqPreview(projectId, version, preview) as Promise<CommandResult<BoqView>>);
  return ok ? importedText(preview.rows.length) : null;
}

/** The update import: called directly, so a version conflict shows in the banner like any failure. */
export async function importUpdates(projectId: number, store: WorkbookStore): Promise<string | null> {
  try {
    const path = await openDialog({ filters: [EXCEL_WORKBOOK_FILTER] });
    if (!path) return null;
    const result = (await store.runRaw((version) => api.importBoqUpdates(projectId, version, path))) as CommandResult<UpdateSummary> | null;
    if (!result) return null;
    if (result.status === 'error') {
      store.setError(result.error.message);
      return null;
    }
    store.setView(result.data.view);
    return updatedText(result.data);
  } catch (e) {
    store.setError(errorText(e));
    return null;
  }
}
