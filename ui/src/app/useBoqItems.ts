import { useEffect, useState } from 'react';
import type { BillRow, ItemRow } from '../api/boq';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';

/**
 * The project's BOQ items (summaries too) for a screen's item pickers, loaded
 * again when the project changes. None while loading or when the load fails.
 */
export function useBoqItems(projectId: number): ItemRow[] {
  const [items, setItems] = useState<ItemRow[]>([]);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const view = unwrapResult(await api.loadBoq(projectId));
        if (live) setItems(view.items);
      } catch {
        if (live) setItems([]);
      }
    })();
    return () => {
      live = false;
    };
  }, [projectId]);
  return items;
}

export interface BoqChoices {
  bills: BillRow[];
  /** The items a line or a milestone may refer to: every item but the summary ones. */
  items: ItemRow[];
}

/** The project's bills and non-summary items, read while `wanted`; empty when the BOQ cannot be read. */
export function useBoqChoices(projectId: number, wanted: boolean): BoqChoices {
  const [choices, setChoices] = useState<BoqChoices>({ bills: [], items: [] });
  useEffect(() => {
    if (!wanted) return;
    let current = true;
    void (async () => {
      try {
        const view = unwrapResult(await api.loadBoq(projectId));
        if (current) setChoices({ bills: view.bills, items: view.items.filter((i) => !i.isSummary) });
      } catch {
        if (current) setChoices({ bills: [], items: [] });
      }
    })();
    return () => {
      current = false;
    };
  }, [projectId, wanted]);
  return choices;
}
