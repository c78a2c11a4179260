import { useEffect, useState } from 'react';
import type { BillRow, ItemRow } from '../api/boq';
import { unwrapResult } from '../api/client';
import { api } from '../api/generated/api';

/**
 * The BOQ view as each window that picks or shows items reads it: under the
 * window's own access, so a profile with the window and not the BOQ sees the
 * items it records against.
 */
const VIEW_READERS = {
  measurement: api.loadBoqForMeasurement,
  attendance: api.loadBoqForAttendance,
  expenses: api.loadBoqForExpenses,
  subcontractors: api.loadBoqForSubcontractors,
  variations: api.loadBoqForVariations,
  milestone_payments: api.loadBoqForMilestonePayments,
  time_distribution: api.loadBoqForTimeDistribution,
  quotations: api.loadBoqForQuotations,
  rate_analysis: api.loadBoqForRateAnalysis,
  boq_pricing: api.loadBoqForBoqPricing,
  schedule_import: api.loadBoqForScheduleImport,
} as const;

export type BoqReadingWindow = keyof typeof VIEW_READERS;

/** The project's BOQ view read for `window`. */
export const loadBoqIn = (window: BoqReadingWindow, projectId: number) => VIEW_READERS[window](projectId);

/**
 * The project's BOQ items (summaries too) for a screen's item pickers, loaded
 * again when the project changes. None while loading or when the load fails.
 */
export function useBoqItems(window: BoqReadingWindow, projectId: number): ItemRow[] {
  const [items, setItems] = useState<ItemRow[]>([]);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const view = unwrapResult(await loadBoqIn(window, projectId));
        if (live) setItems(view.items);
      } catch {
        if (live) setItems([]);
      }
    })();
    return () => {
      live = false;
    };
  }, [window, projectId]);
  return items;
}

export interface BoqChoices {
  bills: BillRow[];
  /** The items a line or a milestone may refer to: every item but the summary ones. */
  items: ItemRow[];
}

/** The project's bills and non-summary items, read while `wanted`; empty when the BOQ cannot be read. */
export function useBoqChoices(window: BoqReadingWindow, projectId: number, wanted: boolean): BoqChoices {
  const [choices, setChoices] = useState<BoqChoices>({ bills: [], items: [] });
  useEffect(() => {
    if (!wanted) return;
    let current = true;
    void (async () => {
      try {
        const view = unwrapResult(await loadBoqIn(window, projectId));
        if (current) setChoices({ bills: view.bills, items: view.items.filter((i) => !i.isSummary) });
      } catch {
        if (current) setChoices({ bills: [], items: [] });
      }
    })();
    return () => {
      current = false;
    };
  }, [window, projectId, wanted]);
  return choices;
}
