-- Change management: variations and their lines, instructions on provisional and
-- prime-cost sums, milestones, and the engineering-services bill.

CREATE TABLE variations (
  id                 INTEGER PRIMARY KEY,
  uuid               TEXT NOT NULL UNIQUE,
  project_id         INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  ref                TEXT NOT NULL,
  title              TEXT NOT NULL,
  reason             TEXT NOT NULL DEFAULT '',
  date               TEXT NOT NULL,
  status             TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'pending', 'approved', 'rejected')),
  integration        TEXT NOT NULL DEFAULT 'separate' CHECK (integration IN ('separate', 'same')),
  bill_id            INTEGER REFERENCES bills (id),
  approved_date      TEXT,
  submitted_amount_c INTEGER,
  created_at         TEXT NOT NULL,
  updated_at         TEXT NOT NULL,
  deleted_at         TEXT
) STRICT;

CREATE INDEX variations_project ON variations (project_id);
CREATE UNIQUE INDEX variations_ref ON variations (project_id, ref) WHERE deleted_at IS NULL;

CREATE TABLE variation_items (
  id              INTEGER PRIMARY KEY,
  uuid            TEXT NOT NULL UNIQUE,
  variation_id    INTEGER NOT NULL REFERENCES variations (id) ON DELETE CASCADE,
  boq_item_id     INTEGER REFERENCES boq_items (id),
  description     TEXT NOT NULL DEFAULT '',
  unit            TEXT NOT NULL DEFAULT '',
  qty_s           INTEGER NOT NULL DEFAULT 0,
  rate_s          INTEGER NOT NULL DEFAULT 0,
  mode            TEXT NOT NULL DEFAULT 'add' CHECK (mode IN ('add', 'omit', 'rate')),
  sort            INTEGER NOT NULL DEFAULT 0,
  created_item_id INTEGER REFERENCES boq_items (id)
) STRICT;

CREATE INDEX variation_items_variation ON variation_items (variation_id);

CREATE TABLE ps_instructions (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  item_id     INTEGER NOT NULL REFERENCES boq_items (id),
  ref         TEXT NOT NULL,
  date        TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  amount_c    INTEGER NOT NULL DEFAULT 0,
  qty_s       INTEGER,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;

CREATE INDEX ps_instructions_item ON ps_instructions (item_id);

CREATE TABLE milestones (
  id            INTEGER PRIMARY KEY,
  uuid          TEXT NOT NULL UNIQUE,
  project_id    INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  no            TEXT NOT NULL,
  description   TEXT NOT NULL DEFAULT '',
  item_id       INTEGER REFERENCES boq_items (id),
  planned_date  TEXT,
  achieved_date TEXT,
  evidence      TEXT NOT NULL DEFAULT '',
  evidence_ref  TEXT NOT NULL DEFAULT '',
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL,
  deleted_at    TEXT
) STRICT;

CREATE INDEX milestones_project ON milestones (project_id);

CREATE TABLE eng_settings (
  project_id               INTEGER PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
  fee_c                    INTEGER NOT NULL DEFAULT 0,
  earn_on_submission_pct_s INTEGER NOT NULL DEFAULT 500000,
  earn_on_approval_pct_s   INTEGER NOT NULL DEFAULT 1000000,
  bill_id                  INTEGER REFERENCES bills (id)
) STRICT;

CREATE TABLE eng_stages (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  name        TEXT NOT NULL,
  share_pct_s INTEGER NOT NULL DEFAULT 0,
  boq_item_id INTEGER REFERENCES boq_items (id),
  sort        INTEGER NOT NULL DEFAULT 0,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;

CREATE INDEX eng_stages_project ON eng_stages (project_id);

CREATE TABLE eng_deliverables (
  id                    INTEGER PRIMARY KEY,
  uuid                  TEXT NOT NULL UNIQUE,
  stage_id              INTEGER NOT NULL REFERENCES eng_stages (id) ON DELETE CASCADE,
  name                  TEXT NOT NULL,
  weight_s              INTEGER NOT NULL DEFAULT 10000,
  planned               TEXT,
  submitted             TEXT,
  approved              TEXT,
  earned_override_pct_s INTEGER,
  transmittal_ref       TEXT NOT NULL DEFAULT '',
  sort                  INTEGER NOT NULL DEFAULT 0,
  created_at            TEXT NOT NULL,
  updated_at            TEXT NOT NULL,
  deleted_at            TEXT
) STRICT;

CREATE INDEX eng_deliverables_stage ON eng_deliverables (stage_id);

CREATE TABLE eng_references (
  id          INTEGER PRIMARY KEY,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  file        TEXT NOT NULL,
  imported_at TEXT NOT NULL
) STRICT;
