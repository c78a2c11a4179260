-- Imported schedules with their WBS, activities, relationships, activity codes and
-- monthly cost loading; the schedule-to-bill mapping; the monthly time
-- distribution; stored period performance.

CREATE TABLE schedules (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  source_file TEXT NOT NULL,
  name        TEXT NOT NULL DEFAULT '',
  data_date   TEXT,
  start       TEXT,
  finish      TEXT,
  version     INTEGER NOT NULL DEFAULT 1,
  is_baseline INTEGER NOT NULL DEFAULT 0,
  activities  INTEGER NOT NULL DEFAULT 0,
  cost_c      INTEGER NOT NULL DEFAULT 0,
  imported_at TEXT NOT NULL,
  imported_by INTEGER REFERENCES users (id),
  deleted_at  TEXT
) STRICT;

CREATE INDEX schedules_project ON schedules (project_id);

CREATE TABLE schedule_wbs (
  id          INTEGER PRIMARY KEY,
  schedule_id INTEGER NOT NULL REFERENCES schedules (id) ON DELETE CASCADE,
  ext_id      TEXT NOT NULL,
  parent_ext  TEXT,
  code        TEXT NOT NULL DEFAULT '',
  name        TEXT NOT NULL DEFAULT '',
  seq         INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE INDEX schedule_wbs_schedule ON schedule_wbs (schedule_id, ext_id);

CREATE TABLE schedule_activities (
  id              INTEGER PRIMARY KEY,
  schedule_id     INTEGER NOT NULL REFERENCES schedules (id) ON DELETE CASCADE,
  ext_id          TEXT NOT NULL,
  wbs_ext         TEXT,
  code            TEXT NOT NULL DEFAULT '',
  name            TEXT NOT NULL DEFAULT '',
  kind            TEXT NOT NULL DEFAULT '',
  status          TEXT NOT NULL DEFAULT '',
  planned_start   TEXT,
  planned_finish  TEXT,
  early_start     TEXT,
  early_finish    TEXT,
  actual_start    TEXT,
  actual_finish   TEXT,
  planned_h_s     INTEGER NOT NULL DEFAULT 0,
  remaining_h_s   INTEGER NOT NULL DEFAULT 0,
  float_h_s       INTEGER,
  pct_complete_s  INTEGER NOT NULL DEFAULT 0,
  cost_c          INTEGER NOT NULL DEFAULT 0,
  constraint_type TEXT NOT NULL DEFAULT '',
  day_hours_s     INTEGER NOT NULL DEFAULT 80000
) STRICT;

CREATE INDEX schedule_activities_schedule ON schedule_activities (schedule_id, ext_id);

CREATE TABLE schedule_relationships (
  schedule_id INTEGER NOT NULL REFERENCES schedules (id) ON DELETE CASCADE,
  pred_ext    TEXT NOT NULL,
  succ_ext    TEXT NOT NULL,
  kind        TEXT NOT NULL DEFAULT 'PR_FS',
  lag_h_s     INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE INDEX schedule_relationships_schedule ON schedule_relationships (schedule_id);

CREATE TABLE schedule_codes (
  schedule_id  INTEGER NOT NULL REFERENCES schedules (id) ON DELETE CASCADE,
  activity_ext TEXT NOT NULL,
  type_name    TEXT NOT NULL,
  value        TEXT NOT NULL,
  description  TEXT NOT NULL DEFAULT ''
) STRICT;

CREATE INDEX schedule_codes_schedule ON schedule_codes (schedule_id, type_name);

CREATE TABLE schedule_cost_months (
  schedule_id  INTEGER NOT NULL REFERENCES schedules (id) ON DELETE CASCADE,
  activity_ext TEXT NOT NULL,
  month        TEXT NOT NULL,
  cost_c       INTEGER NOT NULL
) STRICT;

CREATE INDEX schedule_cost_months_schedule ON schedule_cost_months (schedule_id, activity_ext);

CREATE TABLE schedule_mapping (
  project_id INTEGER PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
  map_by     TEXT NOT NULL DEFAULT 'wbs' CHECK (map_by IN ('wbs', 'code')),
  code_type  TEXT NOT NULL DEFAULT '',
  map        TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(map))
) STRICT;

CREATE TABLE time_distribution (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  bill_id    INTEGER REFERENCES bills (id),
  item_id    INTEGER REFERENCES boq_items (id),
  month      TEXT NOT NULL,
  pct_s      INTEGER NOT NULL,
  source     TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'schedule', 'shape')),
  CHECK ((bill_id IS NULL AND item_id IS NOT NULL) OR (bill_id IS NOT NULL AND item_id IS NULL))
) STRICT;

CREATE UNIQUE INDEX time_distribution_bill ON time_distribution (bill_id, month) WHERE bill_id IS NOT NULL;
CREATE UNIQUE INDEX time_distribution_item ON time_distribution (item_id, month) WHERE item_id IS NOT NULL;
CREATE INDEX time_distribution_project ON time_distribution (project_id);

CREATE TABLE period_performance (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  month      TEXT NOT NULL,
  pv_c       INTEGER NOT NULL,
  ev_c       INTEGER NOT NULL,
  ac_c       INTEGER NOT NULL,
  paid_c     INTEGER NOT NULL,
  spi_s      INTEGER NOT NULL,
  cpi_s      INTEGER NOT NULL,
  stored_at  TEXT NOT NULL,
  stored_by  INTEGER REFERENCES users (id),
  UNIQUE (project_id, month)
) STRICT;
