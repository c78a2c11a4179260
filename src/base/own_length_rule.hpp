#pragma once
// The label (FieldDesc::label, Param::label) of a text field that the stored-
// text rule (base/stored_text.hpp) passes by: its command refuses a long text
// itself, with a shorter limit and its own message (names, BOQ cells, register
// values), or the field holds JSON rather than typed text.
#include <string_view>

namespace kv {

inline constexpr std::string_view kOwnLengthRule = "(own length rule)";

}  // namespace kv
