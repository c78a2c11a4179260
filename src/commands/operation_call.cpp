/*
 * Finds a command by name and runs its body under the caller's session, once its access rule and
 * text limits have passed.
 */
#include "commands/operation_call.hpp"

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/ready_json.hpp"
#include "base/stored_text.hpp"

namespace kv {

Result<Json> run_operation(Call& outer, std::string_view name, const Json& args) {
  const CommandSpec* command = nullptr;
  for (const CommandSpec& entry : command_table()) {
    if (entry.name == name) command = &entry;
  }
  // The gate is dereferenced below, so a call without one is refused here.
  if (command == nullptr || command->gate != Gate::Session || outer.gate == nullptr) {
    return fail(CommandError::database(fmt::format("No operation {}.", name)));
  }
  Args inner_args(command->name, args);
  if (command->access) KV_CHECK(check_access(*outer.gate, *command->access, inner_args));
  KV_CHECK(check_argument_texts(*command, args));
  // Shares the outer gate, hence its connection and session; only the arguments are new.
  Call inner{outer.state, inner_args, outer.gate};
  try {
    Result<Json> result = command->body(inner);
    if (result) expand_ready_json(*result);
    return result;
  } catch (const ArgumentError& e) {
    return fail(CommandError::invalid(fmt::format("{}: {}", e.key, e.reason)));
  }
}

}  // namespace kv
