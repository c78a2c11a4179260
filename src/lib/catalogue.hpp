#pragma once
// The command catalogue: the typed description of every served command (its
// arguments in snake_case with their types, its result, async flag and
// documentation) and of every named record and enumeration they reach. It is
// built from the command table at start-up, to stop on a name given twice,
// and printed by kv_command_list for the front end's generated client.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "base/type_desc.hpp"

namespace kv {

// What a command answers: a value or a CommandError (WithError), always a
// value (Plain: "T (no error half)") or nothing at all (None: "none").
struct ResultForm {
  enum class Kind { WithError, Plain, None };
  Kind kind = Kind::None;
  TypeDesc type;  // unused for None
};

// Reads a table entry's result text; empty with `error` set when malformed.
std::optional<ResultForm> parse_result(std::string_view text, std::string* error);
std::string result_notation(const ResultForm& form);

// The argument's declared type; for an entry without one, i32, string or bool
// as its check implies, and empty for a record or list that declares nothing.
std::string argument_notation(const Param& param);

struct Catalogue {
  // {"commands":[{"name","arguments":[{"name","notation"}],"result","async","documentation"}],
  //  "types":[{"name","key","kind":"record"|"enum"|"union","documentation",
  //             "fields":[{"name","notation","optional","documentation"}],"variants",
  //             union only: "tag","cases":[{"name","fields","documentation","membersOf"?}]}],
  //  "constants":{...}}
  Json json;
  // Descriptions that are missing or do not fit (one line each, naming the command or type).
  std::vector<std::string> problems;
  // Set when a command name occurs twice: the message that stops the start-up.
  std::optional<std::string> stop;
};

// Builds the catalogue of the given table, in table order; types in the order
// they are first reached (arguments, then the result), then the job-progress
// types; a registered type that none of them reaches is a problem.
Catalogue build_command_catalogue(const CommandList& commands);

// "Command 'X' is registered multiple times. Remove the duplicate registration."
std::string duplicate_command_text(std::string_view name);

}  // namespace kv
