#include "repo/files/kvx_text.hpp"

#include <algorithm>
#include <istream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_set>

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

// A value as a reference or id the copier follows: an integer in the signed 64-bit range.
template <class V>
std::optional<std::int64_t> row_integer(const V& value) {
  if constexpr (std::is_same_v<V, std::int64_t>) {
    return value;
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

// What the check pass learns of the tables that required parents concern
// (RequiredParents): whether each is read plainly (once in the map, its
// columns once and before its rows, its rows once) and, of a parent, its
// rows' ids, each with the row's own parent where it is a required child
// too (none when the row is kept whatever its parent). Resolved, the ids of
// each parent's rows that a copy keeps; none when that is unclear.
class Lineage {
 public:
  explicit Lineage(const RequiredParents& required) : required_(required) {
    for (const auto& [child, rule] : required) parents_.insert(rule.parent);
  }
  bool watched(std::string_view key) const { return required_.count(key) || parents_.count(key); }
  bool is_parent(std::string_view key) const { return parents_.count(key) != 0; }
  const RequiredParent* rule_of(std::string_view key) const {
    auto found = required_.find(key);
    return found == required_.end() ? nullptr : &found->second;
  }

  struct Shape {
    unsigned occurrences = 0;
    bool plain = true;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> ids;
  };
  Shape& shape(const std::string& key) { return shapes_[key]; }

  // The ids of the parent's rows a copy keeps (its own parent, when it is a
  // required child, kept in turn); none when unclear. A table the file does
  // not hold keeps none.
  const std::optional<std::unordered_set<std::int64_t>>* kept(const std::string& key, int depth = 0) {
    if (auto done = kept_.find(key); done != kept_.end()) return &done->second;
    std::optional<std::unordered_set<std::int64_t>> out;
    auto shape = shapes_.find(key);
    if (depth > 8) {
      // a circle of parents: nothing is left out below it
    } else if (shape == shapes_.end()) {
      out.emplace();
    } else if (shape->second.plain) {
      const RequiredParent* rule = rule_of(key);
      const auto* above = rule ? kept(rule->parent, depth + 1) : nullptr;
      out.emplace();
      for (const auto& [id, parent] : shape->second.ids) {
        if (!parent || !above || !*above || (*above)->count(*parent)) out->insert(id);
      }
    }
    return &kept_.emplace(key, std::move(out)).first->second;
  }

 private:
  const RequiredParents& required_;
  std::set<std::string, std::less<>> parents_;
  std::map<std::string, Shape> shapes_;
  std::map<std::string, std::optional<std::unordered_set<std::int64_t>>> kept_;
};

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

  // Rows of a required child whose parent is not kept are left out: the
  // check pass (no dump) learns the parents' ids, the building pass, given
  // what the check pass learnt, leaves the rows out.
  void leave_out_orphans(Lineage* lineage) { lineage_ = lineage; }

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
        begin_table();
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
        begin_table();
        frames_.push_back({Part::TablePair, false, slot.keep, slot.table});
        return true;
      case Role::Columns:
        mark_seen();
        if (slot.keep) slot.table->columns.clear();
        begin_columns();
        frames_.push_back({Part::Columns, false, slot.keep, slot.table});
        return true;
      case Role::Rows:
        mark_seen();
        if (slot.keep) slot.table->rows = Json::array();
        begin_rows(slot.keep ? slot.table : nullptr);
        frames_.push_back({Part::Rows, false, slot.keep, slot.table, slot.keep ? &slot.table->rows : nullptr});
        return true;
      case Role::Row:
        row_id_.reset();
        row_parent_.reset();
        return open_value(Json::array(), false, slot.keep, Part::Row);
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
    if (f.part == Part::Row && watch_) end_row();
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
        if (watch_) columns_.push_back(value);
        if (slot.keep) slot.table->columns.push_back(std::forward<V>(value));
        return true;
      }
    }
    if (slot.role == Role::Skip) return true;
    if (slot.role != Role::Cell) return false;
    if constexpr (std::is_arithmetic_v<std::decay_t<V>>) {
      if (watch_ && frames_.back().part == Part::Row) {
        const std::size_t at = frames_.back().seen - 1;
        if (at == id_at_) row_id_ = row_integer(value);
        if (at == parent_at_) row_parent_ = row_integer(value);
      }
    }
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

  // The table whose key was just read opens: watched when required parents concern it.
  void begin_table() {
    watch_ = lineage_ && !table_key_.empty() && lineage_->watched(table_key_);
    columns_.clear();
    columns_seen_ = rows_seen_ = 0;
    rows_out_ = nullptr;
    kept_parents_ = nullptr;
    if (watch_ && !out_ && ++lineage_->shape(table_key_).occurrences > 1) lineage_->shape(table_key_).plain = false;
  }

  void begin_columns() {
    if (!watch_) return;
    if (!out_ && (columns_seen_ > 0 || rows_seen_ > 0)) lineage_->shape(table_key_).plain = false;
    ++columns_seen_;
    columns_.clear();
  }

  // Where a row's id and parent stand, and in the building pass the parent's
  // rows kept, when the table's rows are to be left out without them.
  void begin_rows(TableData* table) {
    if (!watch_) return;
    if (!out_ && (columns_seen_ != 1 || ++rows_seen_ > 1)) lineage_->shape(table_key_).plain = false;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const RequiredParent* rule = lineage_->rule_of(table_key_);
    id_at_ = lineage_->is_parent(table_key_) ? column_index(columns_, "id").value_or(kNone) : kNone;
    parent_at_ = rule ? column_index(columns_, rule->column).value_or(kNone) : kNone;
    if (out_) {
      id_at_ = kNone;
      const bool plain = lineage_->shape(table_key_).plain;
      if (table && rule && plain && parent_at_ != kNone) {
        const auto* kept = lineage_->kept(rule->parent);
        if (*kept) {
          kept_parents_ = &**kept;
          rows_out_ = table;
        }
      }
      if (!rows_out_) watch_ = false;
    }
  }

  // A row of a watched table is read whole: the check pass notes its id,
  // the building pass takes it back out when its parent is not kept.
  void end_row() {
    if (!out_) {
      if (row_id_) lineage_->shape(table_key_).ids.emplace_back(*row_id_, row_parent_);
      return;
    }
    const std::size_t at = frames_.back().seen;  // the row's place in the file, from 1
    if (row_parent_ && !kept_parents_->count(*row_parent_)) {
      rows_out_->rows.get_ref<Json::array_t&>().pop_back();
      if (rows_out_->positions.empty()) {
        for (std::size_t p = 1; p < at; ++p) rows_out_->positions.push_back(p);
      }
      ++out_->left_out[table_key_];
      return;
    }
    if (!rows_out_->positions.empty() || out_->left_out.count(table_key_)) rows_out_->positions.push_back(at);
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
  // Rows left out for their parent (leave_out_orphans): the table being
  // read, when watched, its columns, where its rows hold their id and parent,
  // and the row being read's.
  Lineage* lineage_ = nullptr;
  bool watch_ = false;
  std::vector<std::string> columns_;
  unsigned columns_seen_ = 0, rows_seen_ = 0;
  std::size_t id_at_ = 0, parent_at_ = 0;
  std::optional<std::int64_t> row_id_, row_parent_;
  TableData* rows_out_ = nullptr;
  const std::unordered_set<std::int64_t>* kept_parents_ = nullptr;
};

// Counts the arrays and objects of a text and its nesting, byte by byte,
// before any parser sees it: the parser keeps every bracket and comma that
// comes between two values, so a run of empty arrays would cost it as much
// as the text again. Answers false past kMaxFileContainers or kMaxJsonDepth.
// The text is read in parts; a refusal stops at once.
Result<void> containers_within_bounds(const ProjectTextSource& source) {
  std::unique_ptr<TextParts> parts = source();
  std::size_t containers = 0;
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const std::streamsize n = parts->sgetn(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (n <= 0) break;
    for (std::streamsize i = 0; i < n; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (escaped) {
        escaped = false;
      } else if (in_string) {
        if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++containers > kMaxFileContainers || ++depth > kMaxJsonDepth) return fail(not_a_project_file());
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
    }
  }
  if (parts->failed()) return fail(not_a_project_file());
  return ok();
}

Result<void> read_project_events(const ProjectTextSource& source, ProjectDump* out, const FileBudget& budget,
                                 std::map<std::string, std::size_t>* counts = nullptr, bool tables = true,
                                 Lineage* lineage = nullptr) {
  ProjectTextReader reader(out, budget.table_rows, counts, tables);
  reader.leave_out_orphans(lineage);
  std::unique_ptr<TextParts> parts = source();
  std::istream in(parts.get());
  const bool read = Json::sax_parse(in, &reader, nlohmann::json::input_format_t::json, true, false);
  if (parts->failed()) return fail(not_a_project_file());
  if (read) return ok();
  return fail(reader.over_budget() ? CommandError::invalid(kOversizedProjectFile) : not_a_project_file());
}

// A text in memory, handed out as it stands.
class ViewParts : public TextParts {
 public:
  explicit ViewParts(std::string_view text) {
    char* at = const_cast<char*>(text.data());
    setg(at, at, at + text.size());
  }
};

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

std::unique_ptr<TextParts> parts_of(std::string_view text) { return std::make_unique<ViewParts>(text); }

Result<ProjectDump> read_project_text(const ProjectTextSource& text, Json manifest, const FileBudget& budget,
                                      const RequiredParents* required) {
  // The whole text passes before anything of it is built.
  KV_CHECK(containers_within_bounds(text));
  std::optional<Lineage> lineage;
  if (required) lineage.emplace(*required);
  KV_CHECK(read_project_events(text, nullptr, budget, nullptr, true, lineage ? &*lineage : nullptr));
  ProjectDump dump;
  KV_CHECK(read_project_events(text, &dump, budget, nullptr, true, lineage ? &*lineage : nullptr));
  dump.manifest = std::move(manifest);
  return dump;
}

Result<ProjectSummary> read_project_summary(const ProjectTextSource& text, Json manifest, const FileBudget& budget) {
  KV_CHECK(containers_within_bounds(text));
  // One pass: the project's row, all it builds, is dropped with the rest when the text is refused.
  ProjectSummary summary;
  ProjectDump dump;
  KV_CHECK(read_project_events(text, &dump, budget, &summary.row_counts, false));
  summary.project = std::move(dump.project);
  summary.manifest = std::move(manifest);
  return summary;
}

}  // namespace kv::kvx
