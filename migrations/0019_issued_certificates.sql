-- The figures a payment certificate was issued with. From certification until
-- it is reopened, an application reads its certificate lines from `issued`
-- and its item values from `period_lines`, so that later changes of rates,
-- quantities or bills leave the certificate as it was issued. Certificates
-- certified before these existed have neither and follow the bill of
-- quantities until they are next certified.

ALTER TABLE periods ADD COLUMN issued TEXT CHECK (issued IS NULL OR json_valid(issued));

CREATE TABLE period_lines (
  period_id    INTEGER NOT NULL REFERENCES periods (id) ON DELETE CASCADE,
  boq_item_id  INTEGER NOT NULL REFERENCES boq_items (id) ON DELETE CASCADE,
  bill_id      INTEGER NOT NULL REFERENCES bills (id) ON DELETE CASCADE,
  sort         INTEGER NOT NULL,
  is_summary   INTEGER NOT NULL DEFAULT 0 CHECK (is_summary IN (0, 1)),
  is_vo        INTEGER NOT NULL DEFAULT 0 CHECK (is_vo IN (0, 1)),
  basis        TEXT NOT NULL DEFAULT '',
  qty_s        INTEGER NOT NULL DEFAULT 0,
  rate_s       INTEGER NOT NULL DEFAULT 0,
  sub_value_c  INTEGER NOT NULL DEFAULT 0,
  appr_value_c INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (period_id, boq_item_id)
) STRICT;

CREATE INDEX period_lines_item ON period_lines (boq_item_id);
CREATE INDEX period_lines_bill ON period_lines (bill_id);
