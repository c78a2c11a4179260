#include "repo/files/kvx_text.hpp"

#include <limits>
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

std::optional<TableData> read_table(Json& value) {
  Json* columns = nullptr;
  Json* rows = nullptr;
  if (value.is_object()) {
    auto c = value.find("columns");
    auto r = value.find("rows");
    if (c == value.end() || r == value.end()) return std::nullopt;
    columns = &*c;
    rows = &*r;
  } else if (value.is_array() && value.size() == 2) {
    columns = &value[0];
    rows = &value[1];
  } else {
    return std::nullopt;
  }
  if (!columns->is_array() || !rows->is_array()) return std::nullopt;
  TableData data;
  data.columns.reserve(columns->size());
  for (const Json& c : *columns) {
    if (!c.is_string()) return std::nullopt;
    data.columns.push_back(c.get<std::string>());
  }
  for (const Json& row : *rows) {
    if (!row.is_array()) return std::nullopt;
  }
  data.rows = std::move(*rows);
  return data;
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

Result<ProjectDump> read_project_text(std::string_view text, Json manifest) {
  Json value = KV_TRY(parse_checked(text));
  if (!value.is_object()) return fail(not_a_project_file());
  ProjectDump dump;
  dump.manifest = std::move(manifest);
  Json none;
  auto project_at = value.find("project");
  auto project = read_table(project_at == value.end() ? none : *project_at);
  if (!project) return fail(not_a_project_file());
  dump.project = std::move(*project);
  auto tables = value.find("tables");
  if (tables == value.end() || !tables->is_object()) return fail(not_a_project_file());
  for (auto it = tables->begin(); it != tables->end(); ++it) {
    auto data = read_table(it.value());
    if (!data) return fail(not_a_project_file());
    dump.tables.emplace(it.key(), std::move(*data));
  }
  return dump;
}

}  // namespace kv::kvx
