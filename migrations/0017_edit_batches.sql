-- One row per undoable BOQ change, with whether its user has undone it. Undo
-- and redo mark the batch, not each of its edit-log rows, so they cost the
-- same for a change of one cell and of fifty thousand.

CREATE TABLE edit_batches (
  id         INTEGER PRIMARY KEY,
  batch_id   TEXT NOT NULL,
  project_id INTEGER REFERENCES projects (id) ON DELETE CASCADE,
  user_id    INTEGER REFERENCES users (id),
  undone     INTEGER NOT NULL DEFAULT 0 CHECK (undone IN (0, 1))
) STRICT;

-- The user's newest done and oldest undone batches of a project.
CREATE INDEX edit_batches_undo ON edit_batches (project_id, user_id, undone);

-- A batch's rows are written together, so their first row orders the batches.
INSERT INTO edit_batches (batch_id, project_id, user_id, undone)
SELECT batch_id, project_id, user_id, MAX(undone) FROM edit_log
GROUP BY project_id, user_id, batch_id ORDER BY MIN(id);

DROP INDEX edit_log_undo;
ALTER TABLE edit_log DROP COLUMN undone;
