-- A subcontract certificate keeps the figures it was issued with, with its
-- lines' rates and the terms, from certification until it is reopened, as a
-- payment certificate does (`periods.issued`).

ALTER TABLE sc_certificates ADD COLUMN issued TEXT CHECK (issued IS NULL OR json_valid(issued));

-- The rate of a variation line's BOQ item when the variation was approved:
-- an approved variation values its omissions and rate changes at it. NULL
-- while the variation is not approved.

ALTER TABLE variation_items ADD COLUMN approved_rate_s INTEGER;
