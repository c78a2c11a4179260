-- Stored reports of imports into a project.

CREATE TABLE import_reports (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  kind       TEXT NOT NULL,
  report     TEXT NOT NULL CHECK (json_valid(report)),
  created_at TEXT NOT NULL,
  created_by INTEGER REFERENCES users (id)
) STRICT;

CREATE INDEX import_reports_project ON import_reports (project_id);
