// The BOQ screen's workbook actions in one place: export (plain and for
// editing), the import through its preview dialog, and the update import. The
// screen gives the project, its view store and a way to show the status line.
import { useState, type ReactNode } from 'react';
import type { BillRow } from '../../../api/boq';
import { commandNames } from '../../../api/generated/api';
import { invoke } from '../../../api/bridge';
import { errorText } from '../../../api/client';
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

const AI_READ = 'ai_read_boq';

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

  const readWithAssistant = commandNames.includes(AI_READ as never)
    ? async (path: string) => {
        try {
          const preview = await invoke<ImportPreview>(AI_READ, { path });
          setOpen({ kind: 'preview', preview });
        } catch (e) {
          store.setError(errorText(e));
        }
      }
    : undefined;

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
    dialogs = <PdfAssistantDialog onRead={readWithAssistant && (() => readWithAssistant(path))} onClose={() => setOpen(null)} />;
  }

  return { ...actions, dialogs, dialogOpen: open !== null };
}
