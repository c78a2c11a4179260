-- Commercial audit runs and their findings.

CREATE TABLE audit_runs (
  id         INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  cutoff     TEXT NOT NULL,
  narrative  TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  created_by INTEGER REFERENCES users (id)
) STRICT;

CREATE INDEX audit_runs_project ON audit_runs (project_id);

CREATE TABLE audit_findings (
  id               INTEGER PRIMARY KEY,
  run_id           INTEGER NOT NULL REFERENCES audit_runs (id) ON DELETE CASCADE,
  audit            TEXT NOT NULL CHECK (audit IN ('revenue', 'final_account', 'subcontract', 'ps', 'dayworks')),
  severity         TEXT NOT NULL CHECK (severity IN ('high', 'medium', 'low', 'info')),
  item_id          INTEGER REFERENCES boq_items (id),
  amount_at_risk_c INTEGER NOT NULL DEFAULT 0,
  info_only        INTEGER NOT NULL DEFAULT 0,
  text             TEXT NOT NULL,
  fix              TEXT NOT NULL DEFAULT ''
) STRICT;

CREATE INDEX audit_findings_run ON audit_findings (run_id);
