-- Workspace, users and access profiles, the EPS, projects with their settings,
-- and the shared records: audit trail, change log, exports log, backups log.
-- The system roles, workspace row 1 and the EPS root are seeded right after
-- this migration (seed_after_0002.sql).

CREATE TABLE workspace (
  id               INTEGER PRIMARY KEY CHECK (id = 1),
  uuid             TEXT NOT NULL UNIQUE,
  name             TEXT NOT NULL,
  country          TEXT NOT NULL DEFAULT 'SA',
  default_currency TEXT NOT NULL DEFAULT 'SAR',
  created_at       TEXT NOT NULL,
  updated_at       TEXT NOT NULL
) STRICT;

CREATE TABLE users (
  id                   INTEGER PRIMARY KEY,
  uuid                 TEXT NOT NULL UNIQUE,
  name                 TEXT NOT NULL,
  username             TEXT NOT NULL COLLATE NOCASE,
  email                TEXT,
  password_hash        TEXT NOT NULL,
  edition              TEXT NOT NULL DEFAULT 'full' CHECK (edition IN ('full', 'viewer')),
  locale               TEXT NOT NULL DEFAULT 'en',
  active               INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  must_change_password INTEGER NOT NULL DEFAULT 0 CHECK (must_change_password IN (0, 1)),
  failed_attempts      INTEGER NOT NULL DEFAULT 0,
  locked_until         TEXT,
  last_login_at        TEXT,
  created_at           TEXT NOT NULL,
  updated_at           TEXT NOT NULL,
  deleted_at           TEXT
) STRICT;

CREATE UNIQUE INDEX users_username ON users (username) WHERE deleted_at IS NULL;

CREATE TABLE roles (
  id        INTEGER PRIMARY KEY,
  key       TEXT NOT NULL UNIQUE,
  name      TEXT NOT NULL,
  is_system INTEGER NOT NULL DEFAULT 1 CHECK (is_system IN (0, 1)),
  sort      INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE role_modules (
  role_id INTEGER NOT NULL REFERENCES roles (id) ON DELETE CASCADE,
  module  TEXT NOT NULL,
  access  TEXT NOT NULL CHECK (access IN ('read', 'write')),
  PRIMARY KEY (role_id, module)
) STRICT;

CREATE TABLE user_roles (
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  role_id INTEGER NOT NULL REFERENCES roles (id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, role_id)
) STRICT;

CREATE TABLE user_settings (
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  key     TEXT NOT NULL,
  value   TEXT NOT NULL CHECK (json_valid(value)),
  PRIMARY KEY (user_id, key)
) STRICT;

CREATE TABLE eps_nodes (
  id         INTEGER PRIMARY KEY,
  uuid       TEXT NOT NULL UNIQUE,
  parent_id  INTEGER REFERENCES eps_nodes (id),
  name       TEXT NOT NULL,
  sort       INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
) STRICT;

CREATE INDEX eps_nodes_parent ON eps_nodes (parent_id);

CREATE TABLE projects (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  eps_node_id INTEGER NOT NULL REFERENCES eps_nodes (id),
  code        TEXT NOT NULL,
  name        TEXT NOT NULL,
  client      TEXT NOT NULL DEFAULT '',
  consultant  TEXT NOT NULL DEFAULT '',
  contractor  TEXT NOT NULL DEFAULT '',
  currency    TEXT NOT NULL DEFAULT 'SAR',
  version     INTEGER NOT NULL DEFAULT 1,
  status      TEXT NOT NULL DEFAULT 'active'
              CHECK (status IN ('planned', 'active', 'on-hold', 'completed', 'closed')),
  baseline_id INTEGER,
  data_date   TEXT,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
) STRICT;

CREATE INDEX projects_eps ON projects (eps_node_id);
CREATE UNIQUE INDEX projects_code ON projects (code) WHERE deleted_at IS NULL;

CREATE TABLE project_members (
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id    INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  role       TEXT NOT NULL DEFAULT 'member',
  PRIMARY KEY (project_id, user_id)
) STRICT;

CREATE INDEX project_members_user ON project_members (user_id);

CREATE TABLE project_settings (
  project_id            INTEGER PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
  retention_pct_s       INTEGER NOT NULL DEFAULT 100000,
  retention_limit_pct_s INTEGER NOT NULL DEFAULT 100000,
  advance_pct_s         INTEGER NOT NULL DEFAULT 150000,
  recovery_pct_s        INTEGER NOT NULL DEFAULT 150000,
  vat_pct_s             INTEGER NOT NULL DEFAULT 0,
  mos_pct_s             INTEGER NOT NULL DEFAULT 600000,
  ipa_days              INTEGER NOT NULL DEFAULT 7,
  ipc_days              INTEGER NOT NULL DEFAULT 28,
  pay_days              INTEGER NOT NULL DEFAULT 121,
  cutoff_rule           TEXT NOT NULL DEFAULT 'month-end' CHECK (cutoff_rule IN ('month-end', 'day-n')),
  cutoff_day            INTEGER CHECK (cutoff_day IS NULL OR cutoff_day BETWEEN 1 AND 31),
  cutoff_exceptions     TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(cutoff_exceptions)),
  thresholds            TEXT NOT NULL DEFAULT '{"cpi":0.95,"spi":0.9,"voAge":60,"noticeDays":28}'
                        CHECK (json_valid(thresholds)),
  precedence            TEXT NOT NULL DEFAULT '["contract","boq","certificates","cutoff","baseline","updates"]'
                        CHECK (json_valid(precedence))
) STRICT;

CREATE TABLE contracts (
  project_id            INTEGER PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
  form                  TEXT NOT NULL DEFAULT '',
  type                  TEXT NOT NULL DEFAULT 'remeasured'
                        CHECK (type IN ('remeasured', 'lumpsum', 'costplus', 'targetcost', 'sor',
                                        'timecharge', 'milestone', 'engineering')),
  route                 TEXT NOT NULL DEFAULT '',
  method_of_measurement TEXT NOT NULL DEFAULT '',
  start                 TEXT,
  signed                TEXT,
  completion            TEXT,
  price_c               INTEGER NOT NULL DEFAULT 0,
  pricing_note          TEXT NOT NULL DEFAULT '',
  dlp_days              INTEGER NOT NULL DEFAULT 365
) STRICT;

CREATE TABLE contract_data (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  key         TEXT NOT NULL,
  value       TEXT NOT NULL,
  source_page INTEGER,
  source_file TEXT,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL
) STRICT;

CREATE INDEX contract_data_project ON contract_data (project_id);

CREATE TABLE currencies (
  id             INTEGER PRIMARY KEY,
  uuid           TEXT NOT NULL UNIQUE,
  project_id     INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  code           TEXT NOT NULL,
  rate_to_base_s INTEGER NOT NULL,
  date           TEXT NOT NULL,
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL
) STRICT;

CREATE INDEX currencies_project ON currencies (project_id);

CREATE TABLE calendars (
  id           INTEGER PRIMARY KEY,
  uuid         TEXT NOT NULL UNIQUE,
  project_id   INTEGER REFERENCES projects (id) ON DELETE CASCADE,
  name         TEXT NOT NULL,
  working_days TEXT NOT NULL DEFAULT '1111001' CHECK (length(working_days) = 7),
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL
) STRICT;

CREATE INDEX calendars_project ON calendars (project_id);

CREATE TABLE calendar_exceptions (
  id          INTEGER PRIMARY KEY,
  calendar_id INTEGER NOT NULL REFERENCES calendars (id) ON DELETE CASCADE,
  date        TEXT NOT NULL,
  working     INTEGER NOT NULL DEFAULT 0 CHECK (working IN (0, 1)),
  description TEXT NOT NULL DEFAULT ''
) STRICT;

CREATE INDEX calendar_exceptions_calendar ON calendar_exceptions (calendar_id);

CREATE TABLE financial_periods (
  id           INTEGER PRIMARY KEY,
  uuid         TEXT NOT NULL UNIQUE,
  project_id   INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  no           INTEGER NOT NULL,
  start        TEXT NOT NULL,
  "end"        TEXT NOT NULL,
  cutoff       TEXT NOT NULL,
  ipa_due      TEXT,
  ipc_due      TEXT,
  pay_due      TEXT,
  working_days INTEGER,
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL
) STRICT;

CREATE INDEX financial_periods_project ON financial_periods (project_id);

CREATE TABLE audit_events (
  id         INTEGER PRIMARY KEY,
  user_id    INTEGER REFERENCES users (id),
  at         TEXT NOT NULL,
  project_id INTEGER REFERENCES projects (id),
  entity     TEXT NOT NULL,
  entity_id  INTEGER,
  action     TEXT NOT NULL,
  before     TEXT CHECK (before IS NULL OR json_valid(before)),
  after      TEXT CHECK (after IS NULL OR json_valid(after))
) STRICT;

CREATE INDEX audit_events_project ON audit_events (project_id);
CREATE INDEX audit_events_entity ON audit_events (entity, entity_id);

CREATE TABLE edit_log (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER REFERENCES projects (id) ON DELETE CASCADE,
  user_id    INTEGER REFERENCES users (id),
  batch_id   TEXT NOT NULL,
  "table"    TEXT NOT NULL,
  row_id     INTEGER NOT NULL,
  before     TEXT CHECK (before IS NULL OR json_valid(before)),
  after      TEXT CHECK (after IS NULL OR json_valid(after)),
  at         TEXT NOT NULL
) STRICT;

CREATE INDEX edit_log_batch ON edit_log (project_id, user_id, batch_id);

CREATE TABLE exports (
  id         INTEGER PRIMARY KEY,
  user_id    INTEGER REFERENCES users (id),
  type       TEXT NOT NULL,
  file       TEXT NOT NULL,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE backups (
  id         INTEGER PRIMARY KEY,
  path       TEXT NOT NULL,
  kind       TEXT NOT NULL CHECK (kind IN ('auto', 'manual', 'pre-migration')),
  created_at TEXT NOT NULL
) STRICT;
