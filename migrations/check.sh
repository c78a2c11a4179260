#!/usr/bin/env bash
# Applies all migrations (with the seed after 0002) to a fresh database in one
# transaction, then checks integrity, the object list and the BOQ full-text triggers.
# Usage: migrations/check.sh [path-to-db]   (default: a temporary file)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
expected="$here/../tests/data/schema_objects.txt"
if [[ $# -ge 1 ]]; then
  db="$1"
else
  tmpdir=$(mktemp -d); trap 'rm -rf "$tmpdir"' EXIT
  db="$tmpdir/check.kvxdb"
fi
rm -f "$db"

script=$(mktemp)
{
  echo ".bail on"
  echo "PRAGMA foreign_keys = ON;"
  echo "PRAGMA recursive_triggers = ON;"
  echo ".parameter init"
  echo ".parameter set :now \"'2026-01-02T03:04:05+00:00'\""
  echo ".parameter set :workspace_uuid \"'01JTESTWORKSPACE0000000000'\""
  echo ".parameter set :eps_uuid \"'01JTESTEPSROOT000000000000'\""
  echo "BEGIN;"
  for f in "$here"/[0-9][0-9][0-9][0-9]_*.sql; do
    echo ".read '$f'"
    case "$(basename "$f")" in 0002_*) echo ".read '$here/seed_after_0002.sql'" ;; esac
  done
  echo "PRAGMA user_version = 25;"
  echo "COMMIT;"
} > "$script"
sqlite3 "$db" < "$script"
rm -f "$script"

q() { sqlite3 -bail -batch "$db" "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON; $1"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { # expect <description> <sql> <wanted output>
  local got; got=$(q "$2" 2>&1) || true
  [[ "$got" == "$3" ]] || fail "$1: got [$got], wanted [$3]"
}

expect "user_version" "PRAGMA user_version;" "25"
expect "foreign_key_check" "PRAGMA foreign_key_check;" ""
expect "integrity_check" "PRAGMA integrity_check;" "ok"

objects=$(q "SELECT type || ' ' || name FROM sqlite_master
             WHERE type IN ('table', 'index', 'trigger', 'view')
               AND name NOT LIKE 'sqlite_%'
               AND name NOT IN (SELECT name FROM pragma_table_list WHERE type = 'shadow');" | LC_ALL=C sort)
diff <(echo "$objects") "$expected" || fail "object list differs from $expected"

expect "non-STRICT tables" "SELECT name FROM pragma_table_list
  WHERE schema = 'main' AND type = 'table' AND strict = 0 AND name NOT LIKE 'sqlite_%';" ""

expect "seeded counts" "SELECT (SELECT count(*) FROM roles), (SELECT count(*) FROM role_modules),
  (SELECT count(*) FROM workspace), (SELECT count(*) FROM eps_nodes WHERE parent_id IS NULL AND name = 'Enterprise'),
  (SELECT count(*) FROM cost_categories WHERE project_id IS NULL), (SELECT count(*) FROM notice_templates WHERE builtin = 1);" \
  "7|139|1|1|5|8"

# Full-text triggers: insert, update of an indexed column, update of another
# column, delete. Each step runs in its own connection with recursive triggers on.
q "INSERT INTO projects (id, uuid, eps_node_id, code, name, created_at, updated_at)
     VALUES (1, 'P1', 1, 'P-1', 'Project', 't', 't');
   INSERT INTO bills (id, uuid, project_id, no, name, created_at, updated_at)
     VALUES (1, 'B1', 1, '1', 'Bill', 't', 't');
   INSERT INTO boq_items (id, uuid, project_id, bill_id, ref, description, remarks, created_at, updated_at)
     VALUES (10, 'I10', 1, 1, 'A.001', 'Excavation in rock', 'by hand', 't', 't'),
            (11, 'I11', 1, 1, 'A.002', 'Concrete blinding', '', 't', 't');"
fts() { q "SELECT group_concat(rowid, ',') FROM (SELECT rowid FROM boq_items_fts WHERE boq_items_fts MATCH '$1' ORDER BY rowid);"; }
[[ "$(fts excavation)" == "10" ]] || fail "insert is not indexed"
[[ "$(fts 'ref:A')" == "10,11" ]] || fail "ref is not indexed"
q "UPDATE boq_items SET remarks = 'machine dig' WHERE id = 10;"
[[ "$(fts hand)" == "" && "$(fts machine)" == "10" ]] || fail "update of remarks not reflected"
q "UPDATE boq_items SET qty_s = 50000, rate_s = 10 WHERE id = 10;"
[[ "$(fts excavation)" == "10" ]] || fail "update of other columns disturbed the index"
q "UPDATE boq_items SET deleted_at = 't' WHERE id = 11;"
[[ "$(fts concrete)" == "11" ]] || fail "soft delete removed the entry"
q "DELETE FROM boq_items WHERE id = 11;"
[[ "$(fts concrete)" == "" ]] || fail "delete left the entry"
expect "fts integrity" "INSERT INTO boq_items_fts (boq_items_fts) VALUES ('integrity-check'); SELECT 'ok';" "ok"

# Cascades: deleting the project removes bills and items (and their index entries).
q "DELETE FROM projects WHERE id = 1;"
expect "cascade" "SELECT (SELECT count(*) FROM bills), (SELECT count(*) FROM boq_items);" "0|0"
expect "fts after cascade" "INSERT INTO boq_items_fts (boq_items_fts) VALUES ('integrity-check');
  SELECT count(*) FROM boq_items_fts WHERE boq_items_fts MATCH 'excavation';" "0"

echo "migrations OK"
