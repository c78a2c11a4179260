#pragma once
// Reads the fields of a record out of a JSON object with the decoder's own
// reason texts ("missing field `code`", "invalid type: integer `5`, expected a
// string"), for record arguments of commands and records stored as JSON text.
// The first problem is kept; later reads answer defaults and change nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace kv {

// "null", "integer `5`", "string \"x\"", "map", "sequence", ...: how a decoder names a value.
std::string json_value_description(const Json& value);

class JsonRecord {
 public:
  // Not an object: "invalid type: {value}, expected struct {type_name}".
  JsonRecord(const Json& value, std::string_view type_name);

  // Required fields: a missing key is "missing field `{key}`".
  std::string text(std::string_view key);
  std::int32_t int32(std::string_view key);
  std::vector<std::string> texts(std::string_view key);
  std::vector<std::pair<std::string, std::string>> text_pairs(std::string_view key);
  // Optional fields: missing or null gives none.
  std::optional<std::string> opt_text(std::string_view key);
  std::optional<std::int32_t> opt_int32(std::string_view key);
  bool boolean(std::string_view key);
  // An object of texts.
  std::map<std::string, std::string, std::less<>> text_map(std::string_view key);
  // The value under an optional key, nullptr when missing or null.
  const Json* opt_value(std::string_view key);
  // Records a problem found by the caller (the first one is kept).
  void refuse(std::string reason);

  // The first problem met, or none.
  const std::optional<std::string>& error() const { return error_; }

 private:
  const Json* field(std::string_view key, bool required);
  void mismatch(const Json& value, std::string_view expected);

  const Json& value_;
  std::optional<std::string> error_;
};

// A JSON value as the i32 of a record field: nullopt (with the reason) when not an integer in range.
std::optional<std::int32_t> json_int32(const Json& value, std::string* reason);

// Stored text holding a JSON array of texts (white space around it allowed),
// such as the options of a list field. Anything else reads as no texts.
std::vector<std::string> stored_text_list(const std::string& text);

}  // namespace kv
