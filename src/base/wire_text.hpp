#pragma once
// The JSON text of a reply as the shells send it.
#include <string>

#include "base/json.hpp"

namespace kv {

// Never throws: a string that is not valid UTF-8 (bytes from a file or a file
// name) goes out with U+FFFD in place of the bytes, so that no answer of the
// shells is lost to its serialisation.
std::string wire_text(const Json& value);

}  // namespace kv
