/*
 * Turns a stored bill-to-schedule mapping into sets of activities and their cost, and lists the
 * WBS branches and code values a user can choose from. build_mapping_view ties it together: it
 * loads the saved map, picks the schedule, builds both lists of options, then has bill_activities
 * resolve the keys and adds up the monthly costs. Saving goes through map_to_store, which tidies
 * the entries, and write_schedule_mapping, which writes them as the JSON text that read_map_text
 * reads. Costs are summed as 128-bit cents and become text at the end.
 */
#include "repo/schedule/mapping.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/decimal.hpp"
#include "base/json.hpp"
#include "base/utf8_text.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

using Cents = __int128;

// The cents become a decimal of scale 2, so 123456 stands for 1234.56.
std::string cents_text(Cents cents) {
  auto value = Decimal::from_parts(cents, 2);
  return value ? decimal_text_2dp(*value) : std::string("0.00");
}

// Takes an optional sign followed by digits and nothing else: "12" and "+12" give 12, "-3" gives
// -3, while "", "1a" and "2147483648" give none.
std::optional<std::int32_t> bill_id_of(std::string_view name) {
  std::string_view digits = name;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars reads a minus sign but refuses a plus, so only the plus is cut off. The name cannot
  // be empty here, as the digit check has passed.
  std::string_view text = name.front() == '+' ? name.substr(1) : name;
  std::int32_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// A wrong value and a wrong name are treated differently: {"7":["A"],"x":["B"]} keeps bill 7
// alone, while {"7":"A"} empties the whole map.
std::vector<BillMap> read_map_text(const std::string& text) {
  // With exceptions turned off, broken text comes back as a discarded value, which the next line
  // tests.
  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  std::vector<BillMap> out;
  for (const auto& [name, keys] : parsed.items()) {
    if (!keys.is_array()) return {};
    BillMap entry;
    for (const Json& key : keys) {
      if (!key.is_string()) return {};
      entry.keys.push_back(key.get<std::string>());
    }
    // Tested after the keys, so a member with a bad list empties the map even when its name would
    // have been dropped.
    if (auto id = bill_id_of(name)) {
      entry.bill_id = *id;
      out.push_back(std::move(entry));
    }
  }
  // Sorted as numbers, since names sorted as text put "10" before "9". Names such as "7" and "+7"
  // give the same id and both entries stay, in the order read.
  std::stable_sort(out.begin(), out.end(), [](const BillMap& a, const BillMap& b) { return a.bill_id < b.bill_id; });
  return out;
}

// parent_ext may be absent or may name an id that the schedule does not hold; wbs_options handles
// both as top rows.
struct WbsRow {
  std::string ext_id;
  std::optional<std::string> parent_ext;
  std::string code, name;
};

// Siblings are listed in this order, because wbs_options collects children and roots in the order
// read.
constexpr std::string_view kWbsRows =
    "SELECT ext_id, parent_ext, code, name FROM schedule_wbs WHERE schedule_id = ?1 ORDER BY seq, id";
constexpr std::string_view kOwnCost =
    "SELECT COALESCE(wbs_ext, ''), SUM(cost_c) FROM schedule_activities WHERE schedule_id = ?1 GROUP BY 1";
// The join leaves out codes whose activity is not in the schedule. MAX picks one description where
// activities give the same value different ones, so each value stays a single option.
constexpr std::string_view kCodeOptions =
    "SELECT c.type_name, c.value, MAX(c.description), SUM(a.cost_c) FROM schedule_codes c "
    "JOIN schedule_activities a ON a.schedule_id = c.schedule_id AND a.ext_id = c.activity_ext "
    "WHERE c.schedule_id = ?1 GROUP BY c.type_name, c.value ORDER BY c.type_name, c.value";
// An activity can have several rows here, one for each month of its cost.
constexpr std::string_view kCostMonths =
    "SELECT activity_ext, cost_c FROM schedule_cost_months WHERE schedule_id = ?1";
constexpr std::string_view kCodesOfType =
    "SELECT activity_ext, value FROM schedule_codes WHERE schedule_id = ?1 AND type_name = ?2";
constexpr std::string_view kActivityWbs = "SELECT ext_id, wbs_ext FROM schedule_activities WHERE schedule_id = ?1";

Result<std::vector<WbsRow>> wbs_rows(Connection& conn, std::int32_t schedule_id) {
  Statement stmt = KV_TRY(bound(conn, kWbsRows, schedule_id));
  std::vector<WbsRow> out;
  while (KV_TRY(next_row(stmt))) {
    out.push_back({stmt.column_text(0), stmt.column_opt_text(1), stmt.column_text(2), stmt.column_text(3)});
  }
  return out;
}

// The options depth-first, each branch's cost including everything below it.
Result<std::vector<MapOption>> wbs_options(Connection& conn, std::int32_t schedule_id) {
  // Must stay alive and unchanged through the walk: the id set and the children map hold views
  // into these strings.
  const std::vector<WbsRow> rows = KV_TRY(wbs_rows(conn, schedule_id));
  std::unordered_map<std::string, Cents> own;
  {
    Statement stmt = KV_TRY(bound(conn, kOwnCost, schedule_id));
    while (KV_TRY(next_row(stmt))) own[stmt.column_text(0)] = stmt.column_int64(1);
  }
  std::unordered_set<std::string_view> ids;
  for (const WbsRow& row : rows) ids.insert(row.ext_id);
  std::unordered_map<std::string_view, std::vector<std::size_t>> children;
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& parent = rows[i].parent_ext;
    // A row whose parent is not in the schedule becomes a root, so its branch is still listed and
    // costed.
    if (!parent || !ids.contains(*parent)) roots.push_back(i);
    else children[*parent].push_back(i);
  }
  // Gives children_of something lasting to return by reference for a row without children.
  static const std::vector<std::size_t> kNone;
  auto children_of = [&](std::size_t row) -> const std::vector<std::size_t>& {
    auto it = children.find(rows[row].ext_id);
    return it == children.end() ? kNone : it->second;
  };

  std::vector<MapOption> out;
  // Children are found by ext_id, so two rows with the same id share them; this keeps a child from
  // being listed and counted twice.
  std::vector<bool> seen(rows.size(), false);
  struct Frame {
    // One open branch of the walk. The option is kept as an index because out grows, and may move
    // its elements, while the branch is open.
    std::size_t row, next_child, option;
    Cents total;
  };
  for (const std::size_t root : roots) {
    std::vector<Frame> stack;
    auto enter = [&](std::size_t row, std::int32_t depth) {
      seen[row] = true;
      const WbsRow& w = rows[row];
      // Added on entry, so a branch comes before its children; the cost stays blank until the
      // branch is done.
      out.push_back({w.ext_id, std::string(trim_unicode(w.code + " " + w.name)), depth, {}});
      auto it = own.find(w.ext_id);
      stack.push_back({row, 0, out.size() - 1, it == own.end() ? Cents(0) : it->second});
    };
    enter(root, 0);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& kids = children_of(top.row);
      if (top.next_child < kids.size()) {
        // The counter moves on before enter is called, because the push there may move the stack's
        // memory and leave top dangling.
        const std::size_t child = kids[top.next_child++];
        // The stack holds the child's ancestors at this point, so its size is the child's depth:
        // with just the root open, 1.
        if (!seen[child]) enter(child, static_cast<std::int32_t>(stack.size()));
        continue;
      }
      // All children have been added by now. A root with 100 cents of its own and one child with
      // 250 gives the child 2.50 and the root 3.50.
      out[top.option].cost = cents_text(top.total);
      // Copied out because pop_back destroys the frame that top refers to.
      const Cents total = top.total;
      stack.pop_back();
      if (!stack.empty()) stack.back().total += total;
    }
  }
  return out;
}

Result<std::vector<ScheduleCodeType>> code_options(Connection& conn, std::int32_t schedule_id) {
  Statement stmt = KV_TRY(bound(conn, kCodeOptions, schedule_id));
  std::vector<ScheduleCodeType> out;
  while (KV_TRY(next_row(stmt))) {
    std::string type = stmt.column_text(0), value = stmt.column_text(1);
    // Comparing with the last type is enough because the query sorts by type name, which keeps the
    // rows of one type together.
    if (out.empty() || out.back().name != type) out.push_back({type, {}});
    // Trimmed so that a value without a description does not end in a space.
    std::string label(trim_unicode(value + " " + stmt.column_text(2)));
    out.back().values.push_back({value, std::move(label), 0, cents_text(stmt.column_int64(3))});
  }
  return out;
}

}  // namespace

Result<std::map<std::int32_t, std::unordered_set<std::string>>> bill_activities(Connection& conn,
                                                                               std::int32_t schedule_id,
                                                                               const SavedMapping& saved) {
  std::map<std::int32_t, std::unordered_set<std::string>> out;
  // Anything other than "code" is resolved as WBS ids.
  if (saved.map_by == "code") {
    std::vector<std::pair<std::string, std::string>> codes;
    Statement stmt = KV_TRY(bound(conn, kCodesOfType, schedule_id, saved.code_type));
    while (KV_TRY(next_row(stmt))) codes.emplace_back(stmt.column_text(0), stmt.column_text(1));
    for (const BillMap& bill : saved.map) {
      // Created before any key is matched, so a bill whose keys select nothing still gets its
      // empty set.
      auto& set = out[bill.bill_id];
      // If the map holds a bill twice, the later entry replaces the earlier one instead of adding
      // to it.
      set.clear();
      const std::unordered_set<std::string_view> keys(bill.keys.begin(), bill.keys.end());
      for (const auto& [activity, value] : codes) {
        if (keys.contains(value)) set.insert(activity);
      }
    }
    return out;
  }
  std::unordered_map<std::string, std::vector<std::string>> children;
  const std::vector<WbsRow> rows = KV_TRY(wbs_rows(conn, schedule_id));
  for (const WbsRow& row : rows) {
    // Filed under the parent's id even if no row has that id, so a key naming such a parent still
    // reaches its children.
    if (row.parent_ext) children[*row.parent_ext].push_back(row.ext_id);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> activities;
  {
    Statement stmt = KV_TRY(bound(conn, kActivityWbs, schedule_id));
    while (KV_TRY(next_row(stmt))) activities.emplace_back(stmt.column_text(0), stmt.column_opt_text(1));
  }
  for (const BillMap& bill : saved.map) {
    auto& set = out[bill.bill_id];
    set.clear();
    // Serves as both the result and the record of visited ids. With keys A and A1, where A1 lies
    // under A, A1 is expanded once, and parents that form a loop come to an end.
    std::unordered_set<std::string> covered;
    std::vector<std::string> stack(bill.keys.begin(), bill.keys.end());
    while (!stack.empty()) {
      std::string id = std::move(stack.back());
      stack.pop_back();
      if (!covered.insert(id).second) continue;
      if (auto it = children.find(id); it != children.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
    for (const auto& [activity, wbs] : activities) {
      // An activity without a WBS id belongs to no branch and is not selected.
      if (wbs && covered.contains(*wbs)) set.insert(activity);
    }
  }
  return out;
}


constexpr std::string_view kLoadMapping = "SELECT map_by, code_type, map FROM schedule_mapping WHERE project_id = ?1";

Result<SavedMapping> load_schedule_mapping(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kLoadMapping, project_id));
  SavedMapping out;
  // Without a row the defaults of SavedMapping are returned as a success.
  if (!KV_TRY(next_row(stmt))) return out;
  out.map_by = stmt.column_text(0);
  out.code_type = stmt.column_text(1);
  out.map = read_map_text(stmt.column_text(2));
  return out;
}

// The baseline flag is sorted first, so a baseline of version 1 wins over a plain version 3;
// latest_schedule_id in figures.cpp would give version 3.
constexpr std::string_view kMappingSchedule =
    "SELECT id FROM schedules WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY is_baseline DESC, version DESC "
    "LIMIT 1";

Result<std::optional<std::int32_t>> mapping_schedule_id(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kMappingSchedule, project_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

Result<MappingView> build_mapping_view(Connection& conn, std::int32_t project_id) {
  MappingView view;
  view.saved = KV_TRY(load_schedule_mapping(conn, project_id));
  view.schedule_id = KV_TRY(mapping_schedule_id(conn, project_id));
  // The saved mapping is still returned without a schedule; the options and costs stay empty.
  if (!view.schedule_id) return view;
  const std::int32_t schedule_id = *view.schedule_id;
  view.wbs = KV_TRY(wbs_options(conn, schedule_id));
  view.code_types = KV_TRY(code_options(conn, schedule_id));

  // Mapped cost comes from the monthly cost rows, whereas the options show the activities' own
  // cost, so the two need not agree. An activity without monthly rows adds nothing.
  std::unordered_map<std::string, Cents> month_cost;
  {
    Statement stmt = KV_TRY(bound(conn, kCostMonths, schedule_id));
    while (KV_TRY(next_row(stmt))) month_cost[stmt.column_text(0)] += stmt.column_int64(1);
  }
  const auto bills = KV_TRY(bill_activities(conn, schedule_id, view.saved));
  for (const auto& [bill, activities] : bills) {
    // Each bill is summed separately, so an activity selected by two bills counts in full for
    // both.
    Cents total = 0;
    for (const std::string& activity : activities) {
      if (auto it = month_cost.find(activity); it != month_cost.end()) total += it->second;
    }
    view.mapped_cost.emplace_back(bill, cents_text(total));
  }
  return view;
}

// A replaced bill keeps its first place: (7: A), (3: B), (7: C) becomes (7: C), (3: B).
std::vector<BillMap> map_to_store(const std::vector<BillMap>& given) {
  std::vector<BillMap> out;
  // Maps each bill id to its position in out, which stays valid as out grows.
  std::map<std::int32_t, std::size_t> at;
  for (const BillMap& entry : given) {
    if (entry.keys.empty()) continue;
    if (auto it = at.find(entry.bill_id); it != at.end()) {
      out[it->second].keys = entry.keys;
    } else {
      at.emplace(entry.bill_id, out.size());
      out.push_back(entry);
    }
  }
  return out;
}

constexpr std::string_view kWriteMapping =
    "INSERT INTO schedule_mapping (project_id, map_by, code_type, map) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (project_id) DO UPDATE SET map_by = excluded.map_by, code_type = excluded.code_type, "
    "map = excluded.map";

Result<void> write_schedule_mapping(Connection& conn, std::int32_t project_id, const std::string& map_by,
                                    const std::string& code_type, const std::vector<BillMap>& map) {
  Json object = Json::object();
  // JSON member names are text, so bill 7 with key A is written as {"7":["A"]}, the form
  // read_map_text expects.
  for (const BillMap& entry : map) object[std::to_string(entry.bill_id)] = entry.keys;
  return execute(conn, kWriteMapping, project_id, map_by, code_type, object.dump());
}

}  // namespace kv
