-- Issues raised by thresholds and checks.

CREATE TABLE issues (
  id          INTEGER PRIMARY KEY,
  uuid        TEXT NOT NULL UNIQUE,
  project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  key         TEXT NOT NULL,
  kind        TEXT NOT NULL,
  level       TEXT NOT NULL DEFAULT 'warn' CHECK (level IN ('info', 'warn', 'bad')),
  title       TEXT NOT NULL,
  detail      TEXT NOT NULL DEFAULT '',
  status      TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'assigned', 'resolved', 'closed')),
  assignee_id INTEGER REFERENCES users (id),
  note        TEXT NOT NULL DEFAULT '',
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  closed_at   TEXT,
  closed_by   INTEGER REFERENCES users (id),
  UNIQUE (project_id, key)
) STRICT;

CREATE INDEX issues_project ON issues (project_id, status);
