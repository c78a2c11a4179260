-- What a project held when it last went out in, or came in from, a project
-- file: by the file's exchange id, one digest for each group of rows without
-- a time of their own (the rows of one parent, of the project, or one row by
-- its uuid). A later merge of a file that descends from the same exchange
-- tells by them which side changed a group since. The empty table name marks
-- an exchange the project holds.

CREATE TABLE project_file_bases (
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  exchange TEXT NOT NULL,
  table_name TEXT NOT NULL,
  owner TEXT NOT NULL,
  digest TEXT NOT NULL,
  PRIMARY KEY (project_id, exchange, table_name, owner)
) STRICT, WITHOUT ROWID;
