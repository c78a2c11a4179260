-- QS calendar tasks and the occurrences marked done.

CREATE TABLE qs_tasks (
  id            INTEGER PRIMARY KEY,
  uuid          TEXT NOT NULL UNIQUE,
  project_id    INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  title         TEXT NOT NULL,
  type          TEXT NOT NULL DEFAULT 'task',
  repeat        TEXT NOT NULL DEFAULT 'none' CHECK (repeat IN ('none', 'weekly', 'monthly', 'quarterly')),
  date          TEXT NOT NULL,
  until         TEXT,
  non_working   INTEGER NOT NULL DEFAULT 0,
  reminder_days INTEGER NOT NULL DEFAULT 3,
  assignee_id   INTEGER REFERENCES users (id),
  notes         TEXT NOT NULL DEFAULT '',
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL,
  deleted_at    TEXT
) STRICT;

CREATE INDEX qs_tasks_project ON qs_tasks (project_id);

CREATE TABLE qs_task_done (
  task_id INTEGER NOT NULL REFERENCES qs_tasks (id) ON DELETE CASCADE,
  date    TEXT NOT NULL,
  done_by INTEGER REFERENCES users (id),
  done_at TEXT NOT NULL,
  PRIMARY KEY (task_id, date)
) STRICT;
