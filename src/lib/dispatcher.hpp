#pragma once
// Routes one call, name + JSON arguments, to its command and answers once.
// Both shells (desktop window and loopback HTTP) and the tests go through here.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

#include "base/command.hpp"
#include "base/json_parse.hpp"

namespace kv {

struct AppState;

// The one answer of a call.
struct Reply {
  enum class Status {
    Ok,        // value: the result JSON
    Error,     // value: the CommandError object
    Rejected,  // value: the shell's plain text (unknown command, bad argument)
  };
  Status status;
  Json value;
  // What the command left to be freed after its answer (Call::spent): the
  // runner of the shells frees it once the answer is handed on.
  std::vector<std::shared_ptr<void>> spent;
};

class Dispatcher {
 public:
  // Builds the name table; a duplicate name is a programming error and aborts.
  Dispatcher(AppState& state, const CommandList& commands);

  // Runs the whole call on the calling thread: argument checks, gate, access,
  // the length rule of stored texts (base/stored_text.hpp), body.
  // An unknown name answers Rejected "Command {name} not found".
  Reply call(std::string_view name, const Json& args) const;

  // The same call for the shells: the value may hold parts already written as
  // JSON text (base/ready_json.hpp), which wire_text sends as they are. call()
  // answers the same value with those parts read back into trees. `read`:
  // the arguments the shell read straight from the text (read_args_by_text),
  // which stand beside `args` as present and of their declared kind.
  Reply call_for_shell(std::string_view name, const Json& args, TextArguments* read = nullptr) const;

  // The table entry for an exact, case-sensitive name; null when unknown.
  const CommandSpec* find(std::string_view name) const;

  const CommandList& commands() const { return commands_; }

 private:
  AppState& state_;
  const CommandList& commands_;
  std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

// The shell's text for a missing required argument and for a malformed one.
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string malformed_argument_text(std::string_view command, std::string_view key,
                                    std::string_view reason);

// The shell's text for arguments their parse refused (base/json_parse.hpp): a
// value past a limit, else a key given twice; none when they read cleanly.
std::optional<std::string> parse_refusal_text(std::string_view command, const ParsedArgs& parsed);

}  // namespace kv
