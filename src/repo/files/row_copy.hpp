#pragma once
// The row copier: writes the tables of a project dump (from a file or from
// this workspace) under one target project. Parents go before children, each
// written row gets a workspace id of its own and its references are rewritten
// to the workspace's ids; shared rows the workspace already holds (by uuid)
// are reused; a row keeps its uuid unless the workspace already uses it. In
// merge mode matched rows go to the newer-wins decision instead of an insert.
// Runs inside the caller's transaction with deferred foreign keys.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/ulid.hpp"
#include "repo/db.hpp"
#include "repo/files/kvx_text.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/record.hpp"

namespace kv::kvx {

// A row changed in the workspace more recently than in the file.
struct Conflict {
  std::string table;
  std::string uuid;
  std::string label;
  std::string local_updated;
  std::string incoming_updated;
};

// What an import or merge did.
struct MergeReport {
  std::int32_t project_id = 0;
  std::int32_t inserted = 0;
  std::int32_t updated = 0;
  std::int32_t unchanged = 0;
  std::int32_t locked_skipped = 0;
  std::vector<Conflict> conflicts;
  std::vector<std::string> warnings;
};

}  // namespace kv::kvx

template <>
struct kv::Describe<kv::kvx::Conflict> {
  using T = kvx::Conflict;
  static constexpr std::string_view path = "repo::kvx::Conflict";
  static constexpr auto fields =
      std::tuple{Field{"table", &T::table}, Field{"uuid", &T::uuid}, Field{"label", &T::label},
                 Field{"localUpdated", &T::local_updated}, Field{"incomingUpdated", &T::incoming_updated}};
};
template <>
struct kv::Describe<kv::kvx::MergeReport> {
  using T = kvx::MergeReport;
  static constexpr std::string_view path = "repo::kvx::MergeReport";
  static constexpr auto fields = std::tuple{Field{"projectId", &T::project_id},   Field{"inserted", &T::inserted},
                                            Field{"updated", &T::updated},        Field{"unchanged", &T::unchanged},
                                            Field{"lockedSkipped", &T::locked_skipped},
                                            Field{"conflicts", &T::conflicts},    Field{"warnings", &T::warnings}};
};

namespace kv::kvx {

class WriteParts;

// One import or merge, for the length of its transaction (or its parts).
struct RowCopyContext {
  explicit RowCopyContext(Connection& c, std::int64_t target) : conn(c), target_project(target) {
    report.project_id = static_cast<std::int32_t>(target);
  }
  Connection& conn;
  MergeReport report;
  std::int64_t target_project;
  // A new project written in parts: the copier ends a part where its rows
  // stand on their own (write_parts.hpp); none for one transaction.
  WriteParts* parts = nullptr;
  bool merge = false;
  std::set<std::string> forced;               // merge: uuids to take from the file anyway
  // merge: the project's issued records (issued_records_of) by workspace
  // table; they and the rows below them stay as they are.
  std::map<std::string, std::unordered_set<std::int64_t>> issued;
  // merge: the file project's updated_at and the workspace project's before
  // the merge; a matched row of a table without updated_at that differs is a
  // conflict under these times until forced.
  std::string file_project_time;
  std::string workspace_project_time;
  // merge: the target's own row ids by workspace table; a uuid found
  // elsewhere (another project) does not count as a match.
  std::map<std::string, std::unordered_set<std::int64_t>> own_ids;
  // merge: workspace rows left as they were because they conflict, by
  // workspace table; their children are left alone too.
  std::map<std::string, std::unordered_set<std::int64_t>> held;
  // merge: rows of a time of their own (file table, uuid) that the copy the
  // file came from holds in conflict: while they differ they are a conflict
  // whichever time is the later, until forced.
  std::set<std::pair<std::string, std::string>> unsettled;
  // merge: when the exchange both sides descend from went out, if the file
  // names one the project holds. A row of a time of its own changed here
  // later than in the file stays an open conflict only when the file
  // changed it after that too; else only this side changed it.
  std::optional<std::string> common_time;
  // merge: how the merge leaves groups of rows (file table, owner: a row by
  // its uuid, the rows of a parent by its id here, "project"): in conflict,
  // with the digest of the common state they stand at (empty for a row of a
  // time of its own, none when no common state is known), or settled, both
  // sides now holding the same.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> in_conflict;
  std::set<std::pair<std::string, std::string>> settled;
  // merge: the conflicts the project held open before it (keys as above).
  std::set<std::pair<std::string, std::string>> open_here;
  // A group both sides now hold the same: an open conflict of it is settled.
  void settle(const std::pair<std::string, std::string>& group) {
    if (open_here.count(group)) settled.insert(group);
  }
  // file id -> workspace id, by table name.
  std::map<std::string, std::unordered_map<std::int64_t, std::int64_t>> id_maps;
  // The rows come from this workspace (a copy inside it): every uuid they
  // hold is taken, so each written row gets a fresh one without asking.
  bool uuids_taken = false;
  // The fresh uuids.
  UlidMaker ulids;

  // Reports a row of the workspace table left out for a reference it cannot
  // keep: "A row of {table} refers to data that is not in the file and was
  // left out." for each of the table's first kNamedLeftOutRows, then a single
  // line counting the rest, "{n} more rows of {table} refer to data that is
  // not in the file and were left out.", so the report stays small whatever
  // the file holds.
  void left_out(std::string_view table, std::size_t rows = 1);
  // Per table: the rows left out so far and where the line counting the rest stands.
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> left_out_rows;
};

inline constexpr std::size_t kNamedLeftOutRows = 100;

// The rule of stored values (repo/stored_values.hpp) over a whole dump,
// before any row is written: every figure column within its kind's range, the
// figures of an issued record and a past certificate's letters within theirs,
// every text, but those of columns that hold JSON, at most 32,767 characters,
// a BOQ item's texts within their own limits (the BOQ ID 60, the description
// 20,000, ...) and the names of code types, codes, fields, baselines and
// resources within 120. The first value that breaks it refuses the file,
// invalid "Table {table}, row {id}, field {column}: {the rule's refusal}" (the
// row by its id, else its position from 1).
Result<void> check_file_values(Connection& conn, const ProjectDump& dump);

// The child tables whose rows a copy leaves out when the file does not hold
// their parent (kvx_text.hpp): those of kChildTables whose reference to the
// parent is NOT NULL here, but for parents the workspace holds shared rows of.
Result<RequiredParents> required_parents(Connection& conn);

// The kinds of issued record: a payment certificate (a past certificate
// among them) certified or paid, a subcontract certificate certified or
// paid, an approved variation. A merge leaves an issued record and the rows
// of its child tables as they are, whatever the file holds or is forced.
struct IssuedKind {
  std::string_view table;
  std::string_view issued;  // SQL condition on the table's row
};
inline constexpr IssuedKind kIssuedKinds[] = {
    {"periods", "status IN ('certified', 'paid')"},
    {"sc_certificates", "status IN ('certified', 'paid')"},
    {"variations", "status = 'approved'"},
};

// The ids of the project's issued records by workspace table.
Result<std::map<std::string, std::unordered_set<std::int64_t>>> issued_records_of(Connection& conn,
                                                                                  std::int64_t project_id);

// Which rows of one workspace table a merge leaves alone: an issued record
// matched here, or a row of a child table whose parent here is one.
class IssuedRule {
 public:
  IssuedRule(const RowCopyContext& ctx, std::string_view ws);
  bool keeps(std::optional<std::int64_t> matched, std::optional<std::int64_t> parent) const {
    return (matched && own_ && own_->count(*matched)) || (parent && parents_ && parents_->count(*parent));
  }

 private:
  const std::unordered_set<std::int64_t>* own_ = nullptr;
  const std::unordered_set<std::int64_t>* parents_ = nullptr;
};

// The file's table keys that belong to the fixed lists, in ascending byte order.
std::vector<std::string> known_file_tables(const std::map<std::string, TableData>& tables);

// The same names with every parent (by the workspace's foreign keys) before
// its children; names in a cycle come last in their input order.
Result<std::vector<std::string>> order_file_tables(Connection& conn, const std::vector<std::string>& names);

// The workspace id a file row id of `table` was written or matched as.
std::optional<std::int64_t> new_id_for(const RowCopyContext& ctx, std::string_view table, std::int64_t file_id);

// Copies one file table's rows (step by step as the header above says); a
// failing statement ends it with the converted database error. Rows whose
// references cannot be rewritten into a NOT NULL column are left out with a
// warning. `skip` (merge) names rows by position that are not to be written.
Result<void> copy_file_table(RowCopyContext& ctx, std::string_view file_table, const TableData& data,
                             const std::vector<bool>* skip = nullptr);

// Whether copy_child_rows_in_place can write the child table: no other table
// hangs below it, its rows hold no id and no uuid, refer to no row of their
// own table nor to code types or values, and no column may hold a real.
Result<bool> copies_in_place(Connection& conn, const ChildTable& child);

// Writes the rows of the child table below `source_parents` (rows of this
// workspace) under the context's project, as copy_file_table writes a dump of
// the same rows: references rewritten through the id maps, a row whose NOT
// NULL reference has no new id left out with the same warning. The rows go
// from table to table in one statement, never through memory. With `held`
// (hold_child_rows), the rows are those held there instead, and in a new
// project written in parts they go a part's room at a time.
Result<void> copy_child_rows_in_place(RowCopyContext& ctx, const ChildTable& child,
                                      std::span<const std::int64_t> source_parents, std::string_view held = {});

// The rows of the child table below `source_parents` held as they stand now
// in a temporary table of the connection, whose name it answers: a copy made
// in parts writes them from there after its reads end, so that no change
// made meanwhile reaches it. The caller drops the table however it ends.
Result<std::string> hold_child_rows(Connection& conn, const ChildTable& child,
                                    std::span<const std::int64_t> source_parents);

// The references of a workspace table: (column, parent table), the declared
// foreign keys plus the undeclared boq_items.variation_id.
Result<std::vector<std::pair<std::string, std::string>>> table_foreign_keys(Connection& conn, std::string_view table);

// schedule_mapping.map with its bill keys rewritten through `bills`; entries
// whose key is not a whole number or has no mapping are dropped.
std::string rewrite_bill_map(std::string_view text, const std::unordered_map<std::int64_t, std::int64_t>* bills);

// Binds one file value by the read-back rules: null, integers (above the
// signed 64-bit range as real), reals, texts, {"blob": [bytes]} as a blob,
// booleans as 1 and 0, arrays as their JSON text, any other object as NULL.
void bind_file_value(Statement& stmt, int index, const Json& value);

}  // namespace kv::kvx
