// Project files going back and forth between two copies of a project, each
// in a workspace of its own: a row both copies changed is a conflict until
// one side's version is taken or both hold the same, in every table, on every
// later merge and whichever way the files go; issued records are never
// taken over.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "import/files/kvx_reader.hpp"
#include "repo/files/merge_rules.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/files/row_copy.hpp"
#include "repo/freeze_issued.hpp"
#include "support/every_table_rows.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

class ProjectExchangeTest : public PeriodTest {
 protected:
  void TearDown() override {
    if (other_open) close_workspace_file(other);
  }

  // The second copy: a workspace holding what this one holds now, signed in as the same user.
  void copy_workspace() {
    const fs::path path = file("Other.kvxdb");
    ASSERT_EQ(sql(fmt::format("VACUUM INTO '{}'", path.string())), "");
    other.config_dir = tmp.path() / "other-config";
    other.default_workspace_path = path;
    Reply opened = Dispatcher(other, command_table()).call("open_workspace", {{"path", path.string()}});
    ASSERT_EQ(opened.status, Reply::Status::Ok) << opened.value.dump();
    other_open = true;
    other.set_session(SessionSlot{admin_id, false});
  }

  // A side: this workspace ("A") or the other ("B").
  AppState& side(char s) { return s == 'A' ? state : other; }
  Json run(char s, std::string_view name, const Json& args) {
    Reply r = Dispatcher(side(s), command_table()).call(name, args);
    EXPECT_EQ(r.status, Reply::Status::Ok) << s << " " << name << ": " << r.value.dump();
    return r.value;
  }
  std::string sql_on(char s, std::string_view text) {
    auto conn = workspace_connection(side(s));
    EXPECT_TRUE(conn);
    return query(**conn, text);
  }
  std::int32_t version_on(char s, std::int32_t project) {
    return std::stoi(sql_on(s, fmt::format("SELECT version FROM projects WHERE id = {}", project)));
  }
  std::string export_on(char s, std::int32_t project) {
    const std::string path = file(fmt::format("{}{}.kvx", s, ++files)).string();
    EXPECT_EQ(run(s, "export_kvx", {{"projectId", project}, {"path", path}}), nullptr);
    return path;
  }
  Json merge_on(char s, const std::string& path, std::int32_t project, const Json& force = Json::array()) {
    return run(s, "merge_kvx",
               {{"path", path}, {"projectId", project}, {"version", version_on(s, project)}, {"force", force}});
  }

  AppState other;
  bool other_open = false;
  int files = 0;
};

// An edit by one side: a text gains the side's name (a JSON object text a
// key of it), a number one or two.
Json edited(const Json& v, char s) {
  if (!v.is_string()) return Json(v.get<std::int64_t>() + (s == 'A' ? 1 : 2));
  Json object = Json::parse(v.get<std::string>(), nullptr, false);
  if (object.is_object()) return Json((object["edited"] = std::string(1, s), object.dump()));
  return Json(v.get<std::string>() + " " + s);
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// What follows a first merge that reports the conflict, one test each.
enum class Then { Force, OtherWay, Again };

class EveryTableExchangeTest : public ProjectExchangeTest, public ::testing::WithParamInterface<Then> {};

// Every table of a project file by its merge rule (the shared ones aside):
// one row changed by both copies, the other's file merged and, by the
// scenario, forced on the next merge, left alone and sent back the other way,
// or left alone and merged again. A conflict names the table while it is
// unanswered, whichever way the files go; forcing takes the file's version;
// neither side's edit is replaced unless forced.

TEST_P(EveryTableExchangeTest, OffersAConflictAgainUntilItIsAnswered) {
  const std::int32_t demo = ok("add_demo_projects")[0].get<std::int32_t>();
  sql(fmt::format("UPDATE periods SET status = 'draft' WHERE project_id = {}", demo));
  sql(fmt::format("UPDATE variations SET status = 'pending' WHERE project_id = {}", demo));
  sql(fmt::format("UPDATE sc_certificates SET status = 'draft' WHERE subcontract_id IN (SELECT id FROM subcontracts "
                  "WHERE project_id = {})", demo));
  // Fewer rows of the largest tables, to keep each merge short.
  const std::string p = std::to_string(demo);
  sql("DELETE FROM periods WHERE no > 1 AND project_id = " + p);
  sql("DELETE FROM attendance WHERE rowid NOT IN (SELECT MIN(rowid) FROM attendance GROUP BY staff_id)");
  for (const std::string& text : rows_for_every_table(p)) ASSERT_EQ(sql(text), "") << text;
  // Both copies hold the common export.
  auto common = kvx::read_kvx_archive(export_on('A', demo));
  ASSERT_TRUE(common) << common.error().message;
  copy_workspace();

  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  const std::string time_b = "2090-01-01T00:00:00+00:00", time_a = "2095-01-01T00:00:00+00:00";
  const Then then = GetParam();
  std::vector<std::string> covered, without_rows;
  for (const kvx::TableRule& r : kvx::kMergeRules) {
    if (r.rule == kvx::MergeRule::Shared) continue;
    const kvx::TableData& data = common->tables.at(std::string(r.table));
    const std::string ws(kvx::workspace_table_of(r.table));
    const bool timed = r.rule == kvx::MergeRule::ByTime;
    // The row and column edited: the first plain text or whole number that
    // takes an edit; the row found by its uuid, else by all else it holds
    // (its id changes when its group is taken).
    const bool by_uuid = kvx::column_index(data.columns, "uuid").has_value();
    const auto place = first_editable_place(
        **conn, data, ws, timed,
        [&](const kvx::ColumnInfo& k, const std::string& c) { return by_uuid ? k.name == "uuid" : (k.name != c && k.name != "id"); },
        [&](const std::string& text) { return sql(text); }, edited);
    std::optional<std::string> column;
    std::string where;
    Json original, time;
    if (place) {
      column = place->column;
      original = place->original;
      where = place->where;
      if (timed) time = data.rows[place->row][*kvx::column_index(data.columns, "updated_at")];
    }
    if (!column) {
      without_rows.emplace_back(r.table);
      continue;
    }
    covered.emplace_back(r.table);
    auto set_on = [&](char s, const Json& v, const Json& t) {
      std::string set = fmt::format("{} = {}", kvx::sql_name(*column), sql_literal(v));
      if (timed) set += fmt::format(", updated_at = {}", sql_literal(t));
      EXPECT_EQ(sql_on(s, fmt::format("UPDATE {} SET {} WHERE {}", kvx::sql_name(ws), set, where)), "") << ws;
    };
    auto value_on = [&](char s) {
      return sql_on(s, fmt::format("SELECT {} FROM {} WHERE {}", kvx::sql_name(*column), kvx::sql_name(ws), where));
    };
    // The uuids the conflicts of the report name for this table; any other table's is a fault.
    auto conflicts_of = [&](const Json& report, const std::string& what) {
      EXPECT_FALSE(report.contains("kind")) << what << ": " << report.dump();
      EXPECT_EQ(report["warnings"], Json::array()) << what;
      Json uuids = Json::array();
      for (const Json& c : report["conflicts"]) {
        EXPECT_EQ(c["table"], ws) << what << ": " << report["conflicts"].dump();
        uuids.push_back(c["uuid"]);
      }
      return uuids;
    };
    const std::string ours = text_of(edited(original, 'A')), theirs = text_of(edited(original, 'B'));
    {
      const std::string what = std::string(r.table);
      // Both change the row, B first; A merges B's file.
      set_on('B', edited(original, 'B'), time_b);
      const std::string from_b = export_on('B', demo);
      set_on('A', edited(original, 'A'), time_a);
      const Json first = conflicts_of(merge_on('A', from_b, demo), what + ", first merge");
      EXPECT_FALSE(first.empty()) << what;
      EXPECT_EQ(value_on('A'), ours) << what;
      switch (then) {
        case Then::Force: {
          EXPECT_EQ(conflicts_of(merge_on('A', from_b, demo, first), what + ", forced"), Json::array()) << what;
          EXPECT_EQ(value_on('A'), theirs) << what;
          // Answered: both copies hold the same, and B is not offered it again.
          EXPECT_EQ(conflicts_of(merge_on('B', export_on('A', demo), demo), what + ", back"), Json::array()) << what;
          EXPECT_EQ(value_on('B'), theirs) << what;
          break;
        }
        case Then::OtherWay: {
          const std::string from_a = export_on('A', demo);
          EXPECT_NE(conflicts_of(merge_on('B', from_a, demo), what + ", other way"), Json::array()) << what;
          EXPECT_EQ(value_on('B'), theirs) << what;
          // And back again: still offered on A's side, A's edit kept.
          EXPECT_NE(conflicts_of(merge_on('A', export_on('B', demo), demo), what + ", back again"), Json::array())
              << what;
          EXPECT_EQ(value_on('A'), ours) << what;
          break;
        }
        case Then::Again: {
          EXPECT_EQ(conflicts_of(merge_on('A', from_b, demo), what + ", merged again"), first) << what;
          EXPECT_EQ(value_on('A'), ours) << what;
          break;
        }
      }
      // Both back where they began: the same on both sides settles what was left open.
      set_on('A', original, time);
      set_on('B', original, time);
      EXPECT_EQ(conflicts_of(merge_on('A', export_on('B', demo), demo), what + ", agreed"), Json::array()) << what;
    }
    // No row of any table is lost or doubled on the way.
    auto now = kvx::read_kvx_archive(export_on('A', demo));
    ASSERT_TRUE(now) << now.error().message;
    for (const auto& [key, table] : common->tables) {
      if (!kvx::is_known_table_key(key)) continue;  // the conflicts left open, beside the tables
      EXPECT_EQ(now->tables.at(key).rows.size(), table.rows.size()) << r.table << ": " << key;
    }
  }
  // Every table but the shared ones is edited, but for an item's codes, whose
  // every column is a key or a reference: its rows only come and go.
  EXPECT_EQ(without_rows, (std::vector<std::string>{"boq_item_codes"}));
  EXPECT_EQ(covered.size() + without_rows.size(), kvx::kMergeRules.size() - kvx::kSharedKeys.size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EveryTableExchangeTest,
                         ::testing::Values(Then::Force, Then::OtherWay, Then::Again),
                         [](const ::testing::TestParamInfo<Then>& info) {
                           switch (info.param) {
                             case Then::Force: return "ForcedOnTheNextMerge";
                             case Then::OtherWay: return "LeftAloneAndSentBackTheOtherWay";
                             case Then::Again: return "LeftAloneAndMergedAgain";
                           }
                           return "";
                         });

// Every kind of issued record (a past certificate among the payment
// certificates): the other copy reopens it, changes it and the rows below it
// and issues it again later; the merge keeps it and them as they are here,
// each row counted as kept, forced or not.
TEST_F(ProjectExchangeTest, IssuedRecordsOfEveryKindAreKeptByAMerge) {
  const std::int32_t demo = ok("add_demo_projects")[0].get<std::int32_t>();
  const std::string p = std::to_string(demo);
  // A past certificate beside the applications.
  sql(fmt::format("INSERT INTO periods (uuid, project_id, no, cutoff, status, hist_only, hist, created_at, updated_at) "
                  "VALUES ('{}', {}, 99, '2020-01-31', 'certified', 1, '{{}}', 't', 't')", new_ulid(), p));
  // It keeps its issued record from here on, as it would from the next opening.
  {
    auto conn = workspace_connection(state);
    ASSERT_TRUE(freeze_unissued_certificates(**conn, demo));
  }
  copy_workspace();
  // The project's issued records of a kind, by the column named.
  auto issued = [&](const kvx::IssuedKind& kind, const char* column) {
    const kvx::ChildTable* up = kvx::child_table(kind.table);
    const std::string owned =
        up ? fmt::format("{} IN (SELECT id FROM {} WHERE project_id = {})", up->foreign_key, up->parent, p)
           : "project_id = " + p;
    return fmt::format("SELECT {} FROM {} WHERE {} AND {}", column, kind.table, owned, kind.issued);
  };
  auto conn = workspace_connection(state);
  Json force = Json::array();
  int records = 0;
  for (const kvx::IssuedKind& kind : kvx::kIssuedKinds) {
    const std::string uuids = sql(issued(kind, "uuid"));
    ASSERT_NE(uuids, "") << kind.table;
    for (std::size_t at = 0; at < uuids.size(); at += 27) force.push_back(uuids.substr(at, 26));
    records += static_cast<int>(uuids.size() + 1) / 27;
    // B changes every issued record and every figure below one, later than anything here.
    std::string text;
    const auto columns = *kvx::table_columns(**conn, kind.table);
    for (const kvx::ColumnInfo& c : columns) {
      if (text.empty() && (c.name == "notes" || c.name == "ref" || c.name == "title")) text = c.name;
    }
    ASSERT_FALSE(text.empty()) << kind.table;
    EXPECT_EQ(sql_on('B', fmt::format("UPDATE {0} SET updated_at = '2099-01-01T00:00:00+00:00', {1} = {1} || ' B' "
                                      "WHERE id IN ({2})",
                                      kind.table, text, issued(kind, "id"))),
              "")
        << kind.table;
    for (const kvx::ChildTable& child : kvx::kChildTables) {
      if (child.parent != kind.table) continue;
      const auto child_columns = *kvx::table_columns(**conn, child.table);
      for (const kvx::ColumnInfo& c : child_columns) {
        if (!c.name.ends_with("qty_s") && !c.name.ends_with("amount_c")) continue;
        EXPECT_EQ(sql_on('B', fmt::format("UPDATE {0} SET {1} = {1} + 10000 WHERE {2} IN ({3})", child.table, c.name,
                                          child.foreign_key, issued(kind, "id"))),
                  "")
            << child.table;
      }
    }
  }
  const kvx::ProjectDump before = *kvx::read_kvx_archive(export_on('A', demo));
  const Json report = merge_on('A', export_on('B', demo), demo, force);
  EXPECT_EQ(report["conflicts"], Json::array());
  EXPECT_EQ(report["updated"], 0);
  EXPECT_GE(report["lockedSkipped"].get<int>(), records);
  const kvx::ProjectDump after = *kvx::read_kvx_archive(export_on('A', demo));
  for (const kvx::IssuedKind& kind : kvx::kIssuedKinds) {
    EXPECT_EQ(after.tables.at(std::string(kind.table)).rows, before.tables.at(std::string(kind.table)).rows)
        << kind.table;
    for (const kvx::ChildTable& child : kvx::kChildTables) {
      if (child.parent != kind.table) continue;
      EXPECT_EQ(after.tables.at(std::string(child.table)).rows, before.tables.at(std::string(child.table)).rows)
          << child.table;
    }
  }
}

}  // namespace
}  // namespace kv::testing
