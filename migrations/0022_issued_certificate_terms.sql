-- A subcontract certificate keeps the figures it was issued with, with its
-- lines' rates and the terms, from certification until it is reopened, as a
-- payment certificate does (`periods.issued`).

ALTER TABLE sc_certificates ADD COLUMN issued TEXT CHECK (issued IS NULL OR json_valid(issued));

-- The rate of a variation line's BOQ item when the variation was approved:
-- an approved variation values its omissions and rate changes at it. NULL
-- while the variation is not approved.

ALTER TABLE variation_items ADD COLUMN approved_rate_s INTEGER;

-- Lines of variations approved before: the rate their BOQ items were made
-- with (an omission's item carries the original rate, a rate change's the
-- difference from it), else the item's rate now.
UPDATE variation_items SET approved_rate_s = CASE
    WHEN mode = 'omit' AND created_item_id IS NOT NULL
      THEN (SELECT rate_s FROM boq_items WHERE id = created_item_id)
    WHEN mode = 'rate' AND created_item_id IS NOT NULL
      THEN rate_s - (SELECT rate_s FROM boq_items WHERE id = created_item_id)
    ELSE (SELECT rate_s FROM boq_items WHERE id = boq_item_id) END
  WHERE boq_item_id IS NOT NULL
    AND variation_id IN (SELECT id FROM variations WHERE status = 'approved');
