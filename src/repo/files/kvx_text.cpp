#include "repo/files/kvx_text.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace kv::kvx {

namespace {

// Objects in a project file are small (the largest is the table map); a cap
// on keys keeps the ordered object's linear key search from being abused.
constexpr std::size_t kMaxObjectKeys = 1024;

// A first pass that builds nothing: refuses nesting deeper than kMaxJsonDepth
// and objects with more than kMaxObjectKeys keys, before the real parse.
class ShapeCheck : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    keys_.push_back(0);
    return keys_.size() <= kMaxJsonDepth;
  }
  bool key(string_t&) override { return ++keys_.back() <= kMaxObjectKeys; }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    keys_.push_back(0);
    return keys_.size() <= kMaxJsonDepth;
  }
  bool end_array() override {
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::size_t> keys_;  // keys seen per open object (0 for arrays)
};

CommandError not_a_project_file() { return CommandError::invalid(kNotAProjectFile); }

Result<Json> parse_checked(std::string_view text) {
  ShapeCheck check;
  if (!Json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true, false)) {
    return fail(not_a_project_file());
  }
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(not_a_project_file());
  return value;
}

// An integer above `limit`: a fraction, a text or an integer outside the
// signed 64-bit range passes.
bool integer_above(const Json& value, std::int64_t limit) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           static_cast<std::int64_t>(v) > limit;
  }
  return value.is_number_integer() && value.get<std::int64_t>() > limit;
}

// Reads "project.json" by its parse events, keeping only the project and the
// known tables. Run twice: first without a dump, building nothing, to check the
// shape, the nesting and the values of the whole text, then with one, to build
// what the first run passed. Other keys and the tables of other names are
// checked the same way but never built.
class ProjectTextReader : public nlohmann::json_sax<Json> {
 public:
  // `counts`, when given, takes each known table's row count; `tables`
  // false builds the project alone.
  ProjectTextReader(ProjectDump* out, std::size_t table_rows, std::map<std::string, std::size_t>* counts = nullptr,
                    bool tables = true)
      : out_(out), table_rows_(table_rows), counts_(counts), tables_(tables) {}

  // Whether the text was refused for a table of more rows than the budget.
  bool over_budget() const { return over_budget_; }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
  bool string(string_t& v) override { return scalar(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool start_object(std::size_t) override {
    Slot slot = next_slot();
    if (!counted() || frames_.size() >= kMaxJsonDepth) return false;
    switch (slot.role) {
      case Role::Root: frames_.push_back({Part::Top, true, slot.keep}); return true;
      case Role::Skip: frames_.push_back({Part::Skip, true}); return true;
      case Role::Table:
        mark_seen();
        if (slot.keep) *slot.table = TableData{};
        frames_.push_back({Part::TableObject, true, slot.keep, slot.table});
        return true;
      case Role::TableMap:
        mark_seen();
        if (slot.keep) out_->tables.clear();
        frames_.push_back({Part::TableMap, true, slot.keep});
        return true;
      case Role::Cell: return open_value(Json::object(), true, slot.keep);
      default: return false;
    }
  }

  bool start_array(std::size_t) override {
    Slot slot = next_slot();
    if (!counted() || frames_.size() >= kMaxJsonDepth) return false;
    switch (slot.role) {
      case Role::Skip: frames_.push_back({Part::Skip, false}); return true;
      case Role::Table:
        mark_seen();
        if (slot.keep) *slot.table = TableData{};
        frames_.push_back({Part::TablePair, false, slot.keep, slot.table});
        return true;
      case Role::Columns:
        mark_seen();
        if (slot.keep) slot.table->columns.clear();
        frames_.push_back({Part::Columns, false, slot.keep, slot.table});
        return true;
      case Role::Rows:
        mark_seen();
        if (slot.keep) slot.table->rows = Json::array();
        frames_.push_back({Part::Rows, false, slot.keep, slot.table, slot.keep ? &slot.table->rows : nullptr});
        return true;
      case Role::Row: return open_value(Json::array(), false, slot.keep, Part::Row);
      case Role::Cell: return open_value(Json::array(), false, slot.keep);
      default: return false;
    }
  }

  bool key(string_t& name) override {
    Frame& f = frames_.back();
    if (++f.seen > kMaxObjectKeys) return false;
    switch (f.part) {
      case Part::Top:
        if (name == "project") {
          table_key_.clear();
          pending_ = {Role::Table, f.keep, f.keep ? &out_->project : nullptr, 1};
        } else if (name == "tables") {
          pending_ = {Role::TableMap, f.keep, nullptr, 2};
        } else {
          pending_ = {Role::Skip};
        }
        return true;
      case Part::TableMap: {
        // A table of another name is never built: the copier has no use for it
        // (the open conflicts are read by the merge, and counted as no table).
        const bool known = is_known_table_key(name);
        table_key_ = known ? name : std::string();
        const bool keep = f.keep && tables_ && (known || name == kOpenConflictsKey);
        pending_ = {Role::Table, keep, keep ? &out_->tables[name] : nullptr};
        return true;
      }
      case Part::TableObject:
        if (name == "columns") {
          pending_ = {Role::Columns, f.keep, f.table, 1};
        } else if (name == "rows") {
          pending_ = {Role::Rows, f.keep, f.table, 2};
        } else {
          pending_ = {Role::Skip};
        }
        return true;
      case Part::Value:
        pending_ = {Role::Cell, f.keep};
        key_ = std::move(name);
        return true;
      default:
        pending_ = {Role::Skip};
        return true;
    }
  }

  bool end_object() override {
    const Frame f = frames_.back();
    frames_.pop_back();
    // A table names its columns and rows; the text names the project and the tables.
    if (f.part == Part::TableObject || f.part == Part::Top) return f.found == 3;
    return true;
  }

  bool end_array() override {
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.part == Part::Rows && counts_ && !table_key_.empty()) (*counts_)[table_key_] = f.seen;
    return f.part != Part::TablePair || f.seen == 2;
  }

 private:
  // What a frame is: the parts of the text and the values inside a row.
  enum class Part : std::uint8_t { Top, Skip, TableMap, TableObject, TablePair, Columns, Rows, Row, Value };
  // What the next value must be.
  enum class Role : std::uint8_t { Root, Skip, Table, TableMap, Columns, Column, Rows, Row, Cell, Refused };

  struct Frame {
    Part part;
    bool object;
    bool keep = false;
    TableData* table = nullptr;
    Json* json = nullptr;     // the array or object being built
    std::size_t seen = 0;     // keys or elements so far
    unsigned found = 0;       // of a table: 1 columns, 2 rows; of the top: 1 project, 2 tables
  };
  struct Slot {
    Role role = Role::Skip;
    bool keep = false;
    TableData* table = nullptr;
    unsigned marks = 0;  // what the value, when it has the right shape, gives its frame
  };

  Slot next_slot() {
    if (frames_.empty()) return {Role::Root, out_ != nullptr};
    Frame& f = frames_.back();
    if (f.object) {
      slot_marks_ = pending_.marks;
      return pending_;
    }
    const std::size_t at = f.seen++;
    slot_marks_ = 0;
    switch (f.part) {
      case Part::TablePair:
        if (at > 1) return {Role::Refused};
        slot_marks_ = at == 0 ? 1 : 2;
        return {at == 0 ? Role::Columns : Role::Rows, f.keep, f.table};
      case Part::Columns: return {Role::Column, f.keep, f.table};
      case Part::Rows:
        if (at >= table_rows_) {
          over_budget_ = true;
          return {Role::Refused};
        }
        return {Role::Row, f.keep, f.table};
      case Part::Row:
      case Part::Value: return {Role::Cell, f.keep};
      default: return {Role::Skip};
    }
  }

  // The value just opened has the shape its key asked for.
  void mark_seen() { frames_.back().found |= slot_marks_; }

  bool counted() { return ++values_ <= kMaxFileValues; }

  template <class V>
  bool scalar(V&& value) {
    const Slot slot = next_slot();
    if (!counted()) return false;
    if constexpr (std::is_same_v<std::decay_t<V>, string_t>) {
      if (slot.role == Role::Column) {
        if (slot.keep) slot.table->columns.push_back(std::forward<V>(value));
        return true;
      }
    }
    if (slot.role == Role::Skip) return true;
    if (slot.role != Role::Cell) return false;
    if (slot.keep) place(Json(std::forward<V>(value)));
    return true;
  }

  // Puts a value into the array or object being built and answers where it went.
  Json* place(Json value) {
    Json& into = *frames_.back().json;
    if (into.is_array()) {
      into.push_back(std::move(value));
      return &into.back();
    }
    Json& slot = into[key_];
    slot = std::move(value);
    return &slot;
  }

  bool open_value(Json empty, bool object, bool keep, Part part = Part::Value) {
    Json* at = keep ? place(std::move(empty)) : nullptr;
    frames_.push_back({part, object, keep, nullptr, at});
    return true;
  }

  ProjectDump* out_;
  std::size_t table_rows_;
  std::map<std::string, std::size_t>* counts_;
  bool tables_;
  std::string table_key_;  // the known table of the map being read, else empty
  bool over_budget_ = false;
  std::vector<Frame> frames_;
  Slot pending_;
  unsigned slot_marks_ = 0;
  std::string key_;
  std::size_t values_ = 0;
};

// Counts the arrays and objects of a text and its nesting, byte by byte,
// before any parser sees it: the parser keeps every bracket and comma that
// comes between two values, so a run of empty arrays would cost it as much
// as the text again. Answers false past kMaxFileContainers or kMaxJsonDepth.
bool containers_within_bounds(std::string_view text) {
  std::size_t containers = 0;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++containers > kMaxFileContainers || ++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Result<void> read_project_events(std::string_view text, ProjectDump* out, const FileBudget& budget,
                                 std::map<std::string, std::size_t>* counts = nullptr, bool tables = true) {
  ProjectTextReader reader(out, budget.table_rows, counts, tables);
  if (Json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false)) return ok();
  return fail(reader.over_budget() ? CommandError::invalid(kOversizedProjectFile) : not_a_project_file());
}

void append_table(std::string& out, const TableData& data) {
  Json columns = Json::array();
  for (const auto& c : data.columns) columns.push_back(c);
  out += "{\"columns\":";
  out += columns.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  out += ",\"rows\":";
  out += data.rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  out += '}';
}

}  // namespace

std::string manifest_text(const Json& manifest) {
  return manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> project_text(const ProjectDump& dump) {
  std::string out;
  try {
    out += "{\"project\":";
    append_table(out, dump.project);
    out += ",\"tables\":{";
    bool first = true;
    for (const auto& [key, data] : dump.tables) {
      if (!first) out += ',';
      first = false;
      out += Json(key).dump();
      out += ':';
      append_table(out, data);
    }
    out += "}}";
  } catch (const nlohmann::json::exception&) {
    return fail(CommandError::database("A text of the project is not valid UTF-8."));
  }
  return out;
}

Result<Json> read_manifest(std::string_view text) {
  Json manifest = KV_TRY(parse_checked(text));
  if (!manifest.is_object()) return fail(not_a_project_file());
  auto format = manifest.find("format");
  if (format == manifest.end() || !format->is_string() || format->get<std::string>() != "kvx") {
    return fail(not_a_project_file());
  }
  auto version = manifest.find("version");
  auto schema = manifest.find("schema");
  if ((version != manifest.end() && integer_above(*version, 1)) ||
      (schema != manifest.end() && integer_above(*schema, kProjectFileSchema))) {
    return fail(CommandError::invalid(kNewerProjectFile));
  }
  return manifest;
}

FileBudget file_budget(std::uint64_t stored_bytes) {
  FileBudget budget;
  const std::uint64_t text = std::max(kMinBudgetText, stored_bytes * kTextPerStoredByte);
  budget.text_bytes = std::min(kMaxProjectBytes, text);
  const std::uint64_t rows = std::max<std::uint64_t>(kMinBudgetRows, stored_bytes * kRowsPerStoredByte);
  budget.table_rows = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxTableRows, rows));
  return budget;
}

Result<ProjectDump> read_project_text(std::string_view text, Json manifest, const FileBudget& budget) {
  if (text.size() > budget.text_bytes) return fail(CommandError::invalid(kOversizedProjectFile));
  // The whole text passes before anything of it is built.
  if (!containers_within_bounds(text)) return fail(not_a_project_file());
  KV_CHECK(read_project_events(text, nullptr, budget));
  ProjectDump dump;
  KV_CHECK(read_project_events(text, &dump, budget));
  dump.manifest = std::move(manifest);
  return dump;
}

Result<ProjectSummary> read_project_summary(std::string_view text, Json manifest, const FileBudget& budget) {
  if (text.size() > budget.text_bytes) return fail(CommandError::invalid(kOversizedProjectFile));
  if (!containers_within_bounds(text)) return fail(not_a_project_file());
  // One pass: the project's row, all it builds, is dropped with the rest when the text is refused.
  ProjectSummary summary;
  ProjectDump dump;
  KV_CHECK(read_project_events(text, &dump, budget, &summary.row_counts, false));
  summary.project = std::move(dump.project);
  summary.manifest = std::move(manifest);
  return summary;
}

}  // namespace kv::kvx
