-- Subcontractor pool, subcontracts with their lines, subcontract certificates
-- with their cumulative quantities, and subcontract payments.

CREATE TABLE subcontractors (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  name       TEXT NOT NULL,
  trade      TEXT NOT NULL DEFAULT '',
  contact    TEXT NOT NULL DEFAULT '',
  phone      TEXT NOT NULL DEFAULT '',
  email      TEXT NOT NULL DEFAULT '',
  cr_no      TEXT NOT NULL DEFAULT '',
  vat_no     TEXT NOT NULL DEFAULT '',
  rating     INTEGER NOT NULL DEFAULT 0 CHECK (rating BETWEEN 0 AND 5),
  notes      TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE TABLE subcontracts (
  id                    INTEGER PRIMARY KEY,
  uuid                  TEXT NOT NULL UNIQUE,
  project_id            INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  subcontractor_id      INTEGER NOT NULL REFERENCES subcontractors (id),
  ref                   TEXT NOT NULL,
  package               TEXT NOT NULL DEFAULT '',
  value_c               INTEGER,
  retention_pct_s       INTEGER NOT NULL DEFAULT 100000,
  retention_limit_pct_s INTEGER NOT NULL DEFAULT 100000,
  advance_pct_s         INTEGER NOT NULL DEFAULT 0,
  recovery_pct_s        INTEGER NOT NULL DEFAULT 0,
  vat_pct_s             INTEGER NOT NULL DEFAULT 0,
  pay_days              INTEGER NOT NULL DEFAULT 30,
  mos_pct_s             INTEGER NOT NULL DEFAULT 600000,
  status                TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'closed')),
  created_at            TEXT NOT NULL,
  updated_at            TEXT NOT NULL,
  deleted_at            TEXT
) STRICT;

CREATE INDEX subcontracts_project ON subcontracts (project_id);
CREATE UNIQUE INDEX subcontracts_ref ON subcontracts (project_id, ref) WHERE deleted_at IS NULL;

CREATE TABLE subcontract_lines (
  id             INTEGER PRIMARY KEY,
  uuid           TEXT NOT NULL UNIQUE,
  subcontract_id INTEGER NOT NULL REFERENCES subcontracts (id) ON DELETE CASCADE,
  boq_item_id    INTEGER REFERENCES boq_items (id),
  sub_item_code  TEXT NOT NULL DEFAULT '',
  description    TEXT NOT NULL DEFAULT '',
  unit           TEXT NOT NULL DEFAULT '',
  qty_s          INTEGER NOT NULL DEFAULT 0,
  rate_s         INTEGER NOT NULL DEFAULT 0,
  split_pct_s    INTEGER,
  split_qty_s    INTEGER,
  sort           INTEGER NOT NULL DEFAULT 0,
  deleted_at     TEXT
) STRICT;

CREATE INDEX subcontract_lines_sc ON subcontract_lines (subcontract_id);
CREATE INDEX subcontract_lines_item ON subcontract_lines (boq_item_id);

CREATE TABLE sc_certificates (
  id             INTEGER PRIMARY KEY,
  uuid           TEXT NOT NULL UNIQUE,
  subcontract_id INTEGER NOT NULL REFERENCES subcontracts (id) ON DELETE CASCADE,
  no             INTEGER NOT NULL,
  cutoff         TEXT NOT NULL,
  status         TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'submitted', 'certified', 'paid')),
  mos_c          INTEGER NOT NULL DEFAULT 0,
  ded_c          INTEGER NOT NULL DEFAULT 0,
  ded_note       TEXT NOT NULL DEFAULT '',
  ref            TEXT NOT NULL DEFAULT '',
  submitted_date TEXT,
  certified_date TEXT,
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL,
  deleted_at     TEXT
) STRICT;

CREATE UNIQUE INDEX sc_certificates_no ON sc_certificates (subcontract_id, no) WHERE deleted_at IS NULL;

CREATE TABLE sc_certificate_quantities (
  cert_id   INTEGER NOT NULL REFERENCES sc_certificates (id) ON DELETE CASCADE,
  line_id   INTEGER NOT NULL REFERENCES subcontract_lines (id) ON DELETE CASCADE,
  qty_cum_s INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (cert_id, line_id)
) STRICT;

CREATE TABLE sc_payments (
  id             INTEGER PRIMARY KEY,
  uuid           TEXT NOT NULL UNIQUE,
  subcontract_id INTEGER NOT NULL REFERENCES subcontracts (id) ON DELETE CASCADE,
  type           TEXT NOT NULL CHECK (type IN ('advance', 'interim', 'retention')),
  date           TEXT NOT NULL,
  amount_c       INTEGER NOT NULL,
  cert_id        INTEGER REFERENCES sc_certificates (id),
  ref            TEXT NOT NULL DEFAULT '',
  created_at     TEXT NOT NULL,
  deleted_at     TEXT
) STRICT;

CREATE INDEX sc_payments_sc ON sc_payments (subcontract_id);
