-- The rows of a project that a merge of a project file left in conflict and
-- no later merge has settled: by the file's table name and the group (a row
-- by its uuid, the rows of one parent by its id, the project's rows of a
-- table as "project"), with the digest of the common state the group's two
-- sides both changed from (empty for a row with a time of its own). A file
-- of the project names them, so that the copy it goes to offers them again
-- until one side's version is taken or both sides hold the same.

CREATE TABLE project_file_conflicts (
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  table_name TEXT NOT NULL,
  owner TEXT NOT NULL,
  base TEXT NOT NULL,
  PRIMARY KEY (project_id, table_name, owner)
) STRICT, WITHOUT ROWID;
