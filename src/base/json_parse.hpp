#pragma once
// Parsing the arguments a page sends. A key given twice in one object is
// reported instead of silently keeping one of the two values.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kv {

struct RepeatedKey {
  std::string argument;  // the argument it sits under (itself when at that level or above)
  std::string key;       // the key given twice
};

struct ParsedArgs {
  Json value;                          // discarded when the text is not JSON
  std::optional<RepeatedKey> repeated;  // the first key found twice, if any
};

// `argument_level`: the object depth whose keys are the command's arguments (1:
// the text is the arguments object; 2: they are one member of it).
ParsedArgs parse_args_json(std::string_view text, std::size_t argument_level = 1);

// "duplicate field `{key}`": the reason the argument is refused.
std::string repeated_key_reason(const RepeatedKey& repeated);

}  // namespace kv
