#pragma once
// Parsing the arguments a page sends. A key given twice in one object is
// reported instead of silently keeping one of the two values. The text is read
// without recursion and the tree is built without copying a value; a value
// nested deeper than kMaxArgumentDepth, or a list or map longer than
// kMaxArgumentItems, ends the read where it passes the limit, so that no deep
// or oversized tree is ever built (copying, writing out and freeing a tree
// recurse once per level).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/command.hpp"
#include "base/json.hpp"

namespace kv {

// The most lists and objects an argument object may nest, itself included:
// serde_json's recursion limit, far below what a thread's stack holds for the
// recursions over a tree. No argument of the command table nests past 10.
inline constexpr std::size_t kMaxArgumentDepth = 128;

// The most elements of a list (and entries of a map) in an argument. The
// longest list a command takes is the rows of an import preview sent back
// whole (import_boq_preview); the workbook reader holds at most 2,000,000
// cells (import/workbook.hpp kMaxCells, checked against this where the
// preview's wire form lives) and every previewed row holds one at least.
inline constexpr std::size_t kMaxArgumentItems = 2'000'000;

struct RepeatedKey {
  std::string argument;  // the argument it sits under (itself when at that level or above)
  std::string key;       // the key given twice
};

// A value that passed a limit while it was read.
struct ArgumentPastLimit {
  std::string argument;  // as RepeatedKey's; empty when the text's top is no object
  std::string reason;    // "recursion limit exceeded", "invalid length, expected ..."
};

struct ParsedArgs {
  // Discarded when the text is not JSON. When a limit ended the read: what was
  // read up to there, each open list and object closed with what it held.
  Json value;
  std::optional<RepeatedKey> repeated;  // the first key found twice, if any
  std::optional<ArgumentPastLimit> past_limit;
};

// `argument_level`: the object depth whose keys are the command's arguments (1:
// the text is the arguments object; 2: they are one member of it). The depth
// limit counts from that object.
//
// With the command's declared parameters, an argument value that no decoder
// could take (a list or map where a text, number, flag or record is declared,
// a map where a list is, any list or map under a key the command does not
// declare) is read through without being built: it stands in the tree as an
// empty list or map, so its refusal names the same kind of value, and the
// limits and the key given twice are checked in it as anywhere else.
ParsedArgs parse_args_json(std::string_view text, std::size_t argument_level = 1,
                           const CommandSpec* declared = nullptr);

// The arguments of a command with a parameter that has a text reader
// (Param::read_text), read straight from the text by JsonReader: the
// reader's values by their reader, every other member as a plain value (null,
// a flag, an integer, a text) into `object`.
struct ArgsReadByText {
  Json object = Json::object();
  TextArguments read;
};
// None when no parameter has a text reader or the text holds anything else (a
// list or map under another key, a key given twice, a value a reader gave up
// on, no JSON): parse_args_json then reads it and finds whatever is wrong.
// What it answers is what parse_args_json and the body's own decoder read.
std::optional<ArgsReadByText> read_args_by_text(std::string_view text, const CommandSpec& declared);

// "duplicate field `{key}`": the reason the argument is refused.
std::string repeated_key_reason(const RepeatedKey& repeated);

}  // namespace kv
