#pragma once
// A part of a reply that is already JSON text. A large answer (the BOQ view of
// 50,000 items) is written once as text instead of as a tree of a million
// values that the shells would then write out again. A ready part may be the
// reply itself or a direct member or element of it; wire_text sends its bytes
// as they are, and expand_ready_json turns it back into a tree for readers in
// the process (tests, operations called by other operations).
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace kv {

// The value standing for `text`, which must be one complete JSON value written
// as wire_text writes (compact, keys in order, invalid UTF-8 replaced).
Json ready_json(const std::string& text);
// The same for the text's bytes, taken over without a copy.
Json ready_json(std::vector<std::uint8_t>&& text);

bool is_ready_json(const Json& value);

// True when the value or one of its direct members or elements is a ready part.
bool holds_ready_json(const Json& value);

// Replaces the ready parts (the value itself, or its direct members and
// elements) with the trees their texts hold.
void expand_ready_json(Json& value);

// Appends the text of a ready part (is_ready_json(value) must hold).
void append_ready_text(std::string& out, const Json& value);

}  // namespace kv
