#pragma once
// The one length rule of the texts commands store: at most 32,767 characters,
// what a workbook cell holds, so that every export (the project backup among
// them) can write whatever was saved. The dispatcher applies it to every text
// that an argument carries, found through the argument's declared type, after
// the gate and before the body; a field that its command limits more tightly
// with a message of its own is left to that command. A project file's rows
// meet the same rule before any is written (repo/files/row_copy.hpp).
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/type_desc.hpp"  // kOwnLengthRule

namespace kv {

struct CommandSpec;

// The most characters a stored text (and a workbook cell) holds.
inline constexpr std::size_t kMaxCellChars = 32767;

// The number of Unicode scalar values in UTF-8 text (continuation bytes are not
// counted, so a 200-letter Arabic name counts 200).
std::size_t count_chars(std::string_view text);

// invalid "{field} is too long (32,767 characters at most)." for a text of more
// than kMaxCellChars characters.
Result<void> check_cell_chars(std::string_view text, std::string_view field);

// How a refusal names a field without a label: its key in words with a capital
// first letter ("costCategory" -> "Cost category").
std::string key_label(std::string_view key);

// The rule over one call's arguments: the first text, in parameter and field
// order, of more than kMaxCellChars characters gives check_cell_chars's error
// under its field's label (else key_label of its key). Values of another kind
// than declared are passed by (their decoder refuses them).
Result<void> check_argument_texts(const CommandSpec& command, const Json& args);

}  // namespace kv
