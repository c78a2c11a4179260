-- Workspace-wide settings, such as the defaults that new projects start from.

CREATE TABLE workspace_settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL CHECK (json_valid(value))
) STRICT;
