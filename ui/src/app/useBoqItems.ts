import { useEffect, useState } from 'react';
import type { ItemRow } from '../api/boq';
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
