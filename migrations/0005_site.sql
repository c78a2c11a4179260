-- Site records: inspection requests, measurement sheets, positions, staff and
-- their attendance, cost categories (with the built-in ones) and expenses.

CREATE TABLE inspection_requests (
  id            INTEGER PRIMARY KEY,
  uuid          TEXT NOT NULL UNIQUE,
  project_id    INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  no            TEXT NOT NULL,
  item_id       INTEGER REFERENCES boq_items (id),
  location      TEXT NOT NULL DEFAULT '',
  qty_s         INTEGER NOT NULL DEFAULT 0,
  status        TEXT NOT NULL DEFAULT 'submitted' CHECK (status IN ('submitted', 'approved', 'rejected')),
  date          TEXT NOT NULL,
  approved_date TEXT,
  remarks       TEXT NOT NULL DEFAULT '',
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL,
  deleted_at    TEXT
) STRICT;

CREATE INDEX inspection_requests_project ON inspection_requests (project_id);
CREATE INDEX inspection_requests_item ON inspection_requests (item_id);

CREATE TABLE measurement_sheets (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  no         TEXT NOT NULL,
  item_id    INTEGER NOT NULL REFERENCES boq_items (id),
  location   TEXT NOT NULL DEFAULT '',
  dims       TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(dims)),
  qty_s      INTEGER NOT NULL DEFAULT 0,
  status     TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'submitted', 'approved', 'rejected')),
  date       TEXT NOT NULL,
  ir_id      INTEGER REFERENCES inspection_requests (id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE INDEX measurement_sheets_project ON measurement_sheets (project_id);
CREATE INDEX measurement_sheets_item ON measurement_sheets (item_id);

CREATE TABLE positions (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  title      TEXT NOT NULL,
  unit       TEXT NOT NULL DEFAULT 'day' CHECK (unit IN ('day', 'week', 'month')),
  rate_s     INTEGER NOT NULL DEFAULT 0,
  item_id    INTEGER REFERENCES boq_items (id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE INDEX positions_project ON positions (project_id);

CREATE TABLE staff (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  name        TEXT NOT NULL,
  id_no       TEXT NOT NULL DEFAULT '',
  position_id INTEGER NOT NULL REFERENCES positions (id),
  start       TEXT,
  "end"       TEXT,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;

CREATE INDEX staff_project ON staff (project_id);

CREATE TABLE attendance (
  staff_id INTEGER NOT NULL REFERENCES staff (id) ON DELETE CASCADE,
  date     TEXT NOT NULL,
  units_s  INTEGER NOT NULL,
  PRIMARY KEY (staff_id, date)
) STRICT;

CREATE TABLE cost_categories (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER REFERENCES projects (id) ON DELETE CASCADE,
  key        TEXT NOT NULL,
  name       TEXT NOT NULL,
  sort       INTEGER NOT NULL DEFAULT 0
) STRICT;

INSERT INTO cost_categories (project_id, key, name, sort) VALUES
  (NULL, 'labour', 'Labour', 1),
  (NULL, 'plant', 'Plant', 2),
  (NULL, 'material', 'Material', 3),
  (NULL, 'subcontract', 'Subcontract', 4),
  (NULL, 'other', 'Other', 5);

CREATE TABLE expenses (
  id            INTEGER PRIMARY KEY,
  uuid          TEXT NOT NULL UNIQUE,
  project_id    INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  item_id       INTEGER REFERENCES boq_items (id),
  cost_category TEXT NOT NULL DEFAULT 'other',
  description   TEXT NOT NULL DEFAULT '',
  vendor        TEXT NOT NULL DEFAULT '',
  doc_ref       TEXT NOT NULL DEFAULT '',
  date          TEXT NOT NULL,
  budget_c      INTEGER,
  actual_c      INTEGER NOT NULL DEFAULT 0,
  remaining_c   INTEGER,
  status        TEXT NOT NULL DEFAULT 'approved' CHECK (status IN ('draft', 'approved', 'paid', 'rejected')),
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL,
  deleted_at    TEXT
) STRICT;

CREATE INDEX expenses_project ON expenses (project_id, date);
CREATE INDEX expenses_item ON expenses (item_id);
