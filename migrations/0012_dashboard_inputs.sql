-- Manual inputs of the cost dashboard.

CREATE TABLE dash_early_warnings (
  id               INTEGER PRIMARY KEY,
  project_id       INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  ref              TEXT NOT NULL DEFAULT '',
  raised_date      TEXT,
  title            TEXT NOT NULL DEFAULT '',
  description      TEXT NOT NULL DEFAULT '',
  raised_by        TEXT NOT NULL DEFAULT '',
  likelihood       TEXT NOT NULL DEFAULT 'Medium' CHECK (likelihood IN ('High', 'Medium', 'Low')),
  potential_cost_c INTEGER,
  potential_delay  INTEGER,
  action           TEXT NOT NULL DEFAULT '',
  owner            TEXT NOT NULL DEFAULT '',
  action_due       TEXT,
  status           TEXT NOT NULL DEFAULT 'Open' CHECK (status IN ('Open', 'Mitigated', 'Closed')),
  closed_on        TEXT,
  updated_at       TEXT NOT NULL
) STRICT;

CREATE INDEX dash_early_warnings_project ON dash_early_warnings (project_id);

CREATE TABLE dash_anticipated_variations (
  id              INTEGER PRIMARY KEY,
  project_id      INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  ref             TEXT NOT NULL DEFAULT '',
  identified_date TEXT,
  title           TEXT NOT NULL DEFAULT '',
  reason          TEXT NOT NULL DEFAULT '',
  estimated_c     INTEGER,
  likelihood_s    INTEGER,
  expected_date   TEXT,
  status          TEXT NOT NULL DEFAULT 'Anticipated'
                  CHECK (status IN ('Anticipated', 'Notified', 'To be submitted', 'Submitted as VO')),
  vo_ref          TEXT NOT NULL DEFAULT '',
  updated_at      TEXT NOT NULL
) STRICT;

CREATE INDEX dash_anticipated_variations_project ON dash_anticipated_variations (project_id);

CREATE TABLE dash_concerns (
  id          INTEGER PRIMARY KEY,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  area        TEXT NOT NULL DEFAULT '',
  raised_date TEXT,
  description TEXT NOT NULL DEFAULT '',
  severity    TEXT NOT NULL DEFAULT 'Medium' CHECK (severity IN ('High', 'Medium', 'Low')),
  owner       TEXT NOT NULL DEFAULT '',
  action      TEXT NOT NULL DEFAULT '',
  target_date TEXT,
  status      TEXT NOT NULL DEFAULT 'Open' CHECK (status IN ('Open', 'In progress', 'Resolved')),
  updated_at  TEXT NOT NULL
) STRICT;

CREATE INDEX dash_concerns_project ON dash_concerns (project_id);

CREATE TABLE dash_remarks (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  date       TEXT,
  category   TEXT NOT NULL DEFAULT 'Executive'
             CHECK (category IN ('Executive', 'Commercial', 'Programme', 'Payment', 'Quality & safety', 'Other')),
  text       TEXT NOT NULL DEFAULT '',
  by_name    TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
) STRICT;

CREATE INDEX dash_remarks_project ON dash_remarks (project_id);

CREATE TABLE dash_other_info (
  id          INTEGER PRIMARY KEY,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  date        TEXT,
  subject     TEXT NOT NULL DEFAULT '',
  information TEXT NOT NULL DEFAULT '',
  link        TEXT NOT NULL DEFAULT '',
  updated_at  TEXT NOT NULL
) STRICT;

CREATE INDEX dash_other_info_project ON dash_other_info (project_id);
