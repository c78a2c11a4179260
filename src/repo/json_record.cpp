/*
 * Turns JSON values into typed fields and words the reason when one does not fit. Each JsonRecord
 * reader asks field for the value, checks its type and either converts it or sets error_. Once
 * error_ is set, field answers nullptr and all further reads fall through to their defaults, so a
 * caller can read every field in a row and look at error() once at the end. The defaults look like
 * real values, which makes that final check necessary.
 */
#include "repo/json_record.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kv {

std::string json_value_description(const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // dump keeps the quotes and escapes, so a text holding a line break is still described on one
    // line.
    case nlohmann::json::value_t::string: return fmt::format("string {}", v.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::vector<std::string> stored_text_list(const std::string& text) {
  const Json parsed = Json::parse(text, nullptr, false);
  std::vector<std::string> texts;
  if (parsed.is_discarded() || !parsed.is_array()) return texts;
  for (const Json& item : parsed) {
    // One item of another type voids the whole list: ["a", 1] gives no texts, not just "a".
    if (!item.is_string()) return {};
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::optional<std::int32_t> json_int32(const Json& v, std::string* reason) {
  // A number written with a fraction is a float even when whole, so 5.0 is refused here while 5
  // passes.
  if (!v.is_number_integer()) {
    if (reason) *reason = fmt::format("invalid type: {}, expected i32", json_value_description(v));
    return std::nullopt;
  }
  // Unsigned values are compared as unsigned, since a huge one read as int64 would wrap:
  // 18446744073709551615 would become -1 and seem to fit. Signed values need both bounds.
  bool fits = v.is_number_unsigned()
                  ? v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
                  : v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                        v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (!fits) {
    if (reason) *reason = fmt::format("invalid value: integer `{}`, expected i32", v.dump());
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v.get<std::int64_t>());
}

// Only a reference to the value is kept, so it must outlive the record and any pointer that field
// or opt_value hands out.
JsonRecord::JsonRecord(const Json& value, std::string_view type_name) : value_(value) {
  if (!value.is_object()) {
    error_ = fmt::format("invalid type: {}, expected struct {}", json_value_description(value), type_name);
  }
}

// A null under a required key is returned as a value, so the reader reports it as a type mismatch
// ("invalid type: null, expected a string"). Under an optional key it counts as absent, without an
// error.
const Json* JsonRecord::field(std::string_view key, bool required) {
  if (error_) return nullptr;
  auto it = value_.find(key);
  if (it == value_.end()) {
    if (required) error_ = fmt::format("missing field `{}`", key);
    return nullptr;
  }
  if (!required && it->is_null()) return nullptr;
  return &*it;
}

// Overwrites error_ without looking, which keeps the first problem only because readers get here
// after field returned a value, and field does that only while error_ is empty.
void JsonRecord::mismatch(const Json& value, std::string_view expected) {
  error_ = fmt::format("invalid type: {}, expected {}", json_value_description(value), expected);
}

std::string JsonRecord::text(std::string_view key) {
  const Json* v = field(key, true);
  if (!v) return {};
  if (!v->is_string()) return mismatch(*v, "a string"), std::string();
  return v->get<std::string>();
}

std::optional<std::string> JsonRecord::opt_text(std::string_view key) {
  const Json* v = field(key, false);
  if (!v) return std::nullopt;
  if (!v->is_string()) return mismatch(*v, "a string"), std::nullopt;
  return v->get<std::string>();
}

std::int32_t JsonRecord::int32(std::string_view key) {
  const Json* v = field(key, true);
  if (!v) return 0;
  std::string reason;
  auto n = json_int32(*v, &reason);
  // The comma expression stores the reason and then answers the default, 0.
  if (!n) return error_ = reason, 0;
  return *n;
}

std::optional<std::int32_t> JsonRecord::opt_int32(std::string_view key) {
  const Json* v = field(key, false);
  if (!v) return std::nullopt;
  std::string reason;
  auto n = json_int32(*v, &reason);
  if (!n) return error_ = reason, std::nullopt;
  return n;
}

std::vector<std::string> JsonRecord::texts(std::string_view key) {
  std::vector<std::string> out;
  const Json* v = field(key, true);
  if (!v) return out;
  if (!v->is_array()) return mismatch(*v, "a sequence"), out;
  for (const Json& item : *v) {
    // Texts already gathered are dropped, so a caller never sees half a list.
    if (!item.is_string()) return mismatch(item, "a string"), std::vector<std::string>();
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Each item must be an array of exactly two texts. [["a","b"],["c"]] ends with "invalid length 1,
// expected a tuple of size 2" and no pairs, not even the first.
std::vector<std::pair<std::string, std::string>> JsonRecord::text_pairs(std::string_view key) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json* v = field(key, true);
  if (!v) return out;
  if (!v->is_array()) return mismatch(*v, "a sequence"), out;
  for (const Json& pair : *v) {
    if (!pair.is_array()) return mismatch(pair, "a tuple of size 2"), decltype(out)();
    if (pair.size() != 2) {
      error_ = fmt::format("invalid length {}, expected a tuple of size 2", pair.size());
      return {};
    }
    for (const Json& item : pair) {
      if (!item.is_string()) return mismatch(item, "a string"), decltype(out)();
    }
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

// The key is required: when it is missing, false comes back together with an error, unlike a
// stored false.
bool JsonRecord::boolean(std::string_view key) {
  const Json* v = field(key, true);
  if (!v) return false;
  if (!v->is_boolean()) return mismatch(*v, "a boolean"), false;
  return v->get<bool>();
}

std::map<std::string, std::string, std::less<>> JsonRecord::text_map(std::string_view key) {
  std::map<std::string, std::string, std::less<>> out;
  const Json* v = field(key, true);
  if (!v) return out;
  if (!v->is_object()) return mismatch(*v, "a map"), out;
  // Entries come out ordered by key, whatever their order in the JSON text.
  for (const auto& [k, item] : v->items()) {
    if (!item.is_string()) return mismatch(item, "a string"), decltype(out)();
    out[k] = item.get<std::string>();
  }
  return out;
}

const Json* JsonRecord::opt_value(std::string_view key) { return field(key, false); }

void JsonRecord::refuse(std::string reason) {
  // The guard is needed because a caller may refuse at any time, even after a read has already
  // failed.
  if (!error_) error_ = std::move(reason);
}

}  // namespace kv
