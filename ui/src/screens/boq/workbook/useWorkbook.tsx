// The BOQ screen's workbook actions in one place: export (plain and for
// editing), the import through its preview dialog, and the update import. The
// screen gives the project, its view store and a way to show the status line.
import { useState, type ReactNode } from 'react';
import type { BillRow } from '../../../api/boq';
import { api } from '../../../api/generated/api';
import { errorText } from '../../../api/client';
import { aiCall } from '../../../app/aiCall';
import { applyImport, exportBoq, importUpdates, readImport, type WorkbookStore } from './flows';
import { ImportBoqDialog, PdfAssistantDialog } from './ImportBoqDialog';
import { isPdfPath, type ImportPreview } from './workbook';
import './workbook.css';

export interface WorkbookOptions {
  projectId: number;
  code: string;
  bills: readonly BillRow[];
  writable: boolean;
  store: WorkbookStore;
  /** Sends the cell edits still waiting, so an import works on the saved BOQ. */
  flush: () => void;
  setStatus: (text: string) => void;
}

type Open = { kind: 'preview'; preview: ImportPreview } | { kind: 'pdf'; path: string } | null;

export function useWorkbook({ projectId, code, bills, writable, store, flush, setStatus }: WorkbookOptions) {
  const [open, setOpen] = useState<Open>(null);
  const done = (text: string | null) => {
    if (text) setStatus(text);
  };

  const actions = {
    exportBoq: (forEditing: boolean) => {
      flush();
      void exportBoq(projectId, code, forEditing, store).then(done);
    },
    startImport: () => {
      if (!writable) return;
      void readImport(store.setError).then((read) => {
        if (!read) return;
        if (isPdfPath(read.path) && read.preview.rows.length === 0) setOpen({ kind: 'pdf', path: read.path });
        else setOpen({ kind: 'preview', preview: read.preview });
      });
    },
    importUpdates: () => {
      if (!writable) return;
      flush();
      void importUpdates(projectId, store).then(done);
    },
  };

  const readWithAssistant = async (path: string) => {
    try {
      const read = await aiCall(() => api.aiReadBoq(path));
      if (read?.status === 'ok') setOpen({ kind: 'preview', preview: read.data as ImportPreview });
      else if (read) store.setError(read.error.message);
    } catch (e) {
      store.setError(errorText(e));
    }
  };

  let dialogs: ReactNode = null;
  if (open?.kind === 'preview') {
    dialogs = (
      <ImportBoqDialog
        preview={open.preview}
        bills={bills}
        onImport={async (preview) => {
          flush();
          const text = await applyImport(projectId, preview, store);
          done(text);
          return text !== null;
        }}
        onClose={() => setOpen(null)}
      />
    );
  } else if (open?.kind === 'pdf') {
    const path = open.path;
    dialogs = <PdfAssistantDialog onRead={() => readWithAssistant(path)} onClose={() => setOpen(null)} />;
  }

  return { ...actions, dialogs, dialogOpen: open !== null };
}
