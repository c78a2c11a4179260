/*
 * Takes one named call to exactly one Reply. call_for_shell finds the table entry, checks the
 * arguments against its parameters, then runs gate, access rule, stored-text rule and body in that
 * order, each able to end the call. Failed argument checks answer Rejected with plain text, later
 * refusals answer Error with a CommandError object, and standard exceptions thrown after the
 * argument checks are turned into replies too. call is the same path with ready JSON parts
 * expanded. The name table is filled in the constructor and only read afterwards.
 */
#include "lib/dispatcher.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "auth/gate.hpp"
#include "base/process_heap.hpp"
#include "base/ready_json.hpp"
#include "base/stored_text.hpp"
#include "lib/catalogue.hpp"
#include "repo/json_record.hpp"
#include "repo/app_state.hpp"

namespace kv {

namespace {

// Every process that runs commands (the shell, tests, benchmarks, tools)
// links the dispatcher: its allocator's arenas are capped before main, so
// before any thread allocates.
[[maybe_unused]] const bool heap_arenas_shared = (share_heap_arenas(), true);

std::string_view expected_description(ParamType type) {
  switch (type) {
    case ParamType::Text: return "a string";
    case ParamType::Int: return "i32";
    case ParamType::Bool: return "a boolean";
    case ParamType::Object: return "a map";
    case ParamType::Array: return "a sequence";
    case ParamType::Any: return "any value";
  }
  return "a value";
}

// Empty when the value fits the declared type, else the decoder's reason.
std::optional<std::string> type_mismatch(const Json& v, ParamType type) {
  bool fits = false;
  switch (type) {
    case ParamType::Text: fits = v.is_string(); break;
    case ParamType::Bool: fits = v.is_boolean(); break;
    case ParamType::Object: fits = v.is_object(); break;
    case ParamType::Array: fits = v.is_array(); break;
    case ParamType::Any: fits = true; break;
    case ParamType::Int:
      // Signed and unsigned values are compared apart: 18446744073709551615 read as a signed
      // 64-bit number would become -1 and seem to fit. 2147483647 passes, 2147483648 gets the
      // range message, and 1.0 is no integer, so it falls through to the type message.
      if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
          fits = v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max());
        } else {
          auto n = v.get<std::int64_t>();
          fits = n >= std::numeric_limits<std::int32_t>::min() &&
                 n <= std::numeric_limits<std::int32_t>::max();
        }
        if (!fits) return fmt::format("invalid value: integer `{}`, expected i32", v.dump());
      }
      break;
  }
  if (fits) return std::nullopt;
  return fmt::format("invalid type: {}, expected {}", json_value_description(v), expected_description(type));
}

// Empty when the text is one of the accepted ones (or any is accepted).
std::optional<std::string> unknown_variant(const Json& v, std::span<const std::string_view> accepted) {
  // A value that is not a string is left alone here, since type_mismatch has already judged its
  // kind.
  if (accepted.empty() || !v.is_string()) return std::nullopt;
  const auto& text = v.get_ref<const std::string&>();
  std::string listed;
  for (std::string_view a : accepted) {
    if (a == text) return std::nullopt;
    listed += fmt::format("{}`{}`", listed.empty() ? "" : ", ", a);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", text, listed);
}

Reply rejected(std::string text) { return Reply{Reply::Status::Rejected, std::move(text)}; }
Reply errored(const CommandError& e) { return Reply{Reply::Status::Error, serialize_command_error(e)}; }

}  // namespace

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return fmt::format("invalid args `{1}` for command `{0}`: command {0} missing required key {1}",
                     command, key);
}

std::string malformed_argument_text(std::string_view command, std::string_view key,
                                    std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// A value past a limit takes precedence when both refusals are set, so the caller gets one reason.
std::optional<std::string> parse_refusal_text(std::string_view command, const ParsedArgs& parsed) {
  if (parsed.past_limit) return malformed_argument_text(command, parsed.past_limit->argument, parsed.past_limit->reason);
  if (parsed.repeated) return malformed_argument_text(command, parsed.repeated->argument, repeated_key_reason(*parsed.repeated));
  return std::nullopt;
}

// The table keeps pointers into commands and the class a reference to it, so the list must outlive
// the dispatcher and must not move its entries.
Dispatcher::Dispatcher(AppState& state, const CommandList& commands)
    : state_(state), commands_(commands) {
  by_name_.reserve(commands.size());
  for (const auto& entry : commands) {
    if (!by_name_.emplace(entry.name, &entry).second) {
      spdlog::critical("{}", duplicate_command_text(entry.name));
      std::abort();
    }
  }
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Reply Dispatcher::call(std::string_view name, const Json& args) const {
  Reply reply = call_for_shell(name, args);
  if (reply.status == Reply::Status::Ok) expand_ready_json(reply.value);
  return reply;
}

Reply Dispatcher::call_for_shell(std::string_view name, const Json& args_in, TextArguments* read) const {
  const CommandSpec* entry = find(name);
  if (!entry) return rejected(fmt::format("Command {} not found", name));

  // Arguments that are no object, such as null or an array, count as none given: required
  // parameters are then reported missing and optional ones pass.
  static const Json empty_object = Json::object();
  const Json& args_object = args_in.is_object() ? args_in : empty_object;

  // Arguments first, in parameter order; the first bad one ends the call.
  for (const Param& p : entry->params) {
    // An argument the shell has already read from the text need not be in args_object, so without
    // this skip it could be reported missing.
    if (read && p.read_text) {
      auto found = std::find_if(read->begin(), read->end(), [&](const auto& r) { return r.first == p.key; });
      if (found != read->end()) continue;
    }
    auto it = args_object.find(p.key);
    bool absent = it == args_object.end();
    // Null counts as absent only for an optional parameter. For a required one it goes on to
    // type_mismatch, so the caller reads "invalid type" and not "missing"; a parameter of type Any
    // accepts it.
    if (absent || it->is_null()) {
      if (p.optional) continue;
      if (absent) return rejected(missing_argument_text(entry->name, p.key));
    }
    if (auto reason = type_mismatch(*it, p.type)) {
      return rejected(malformed_argument_text(entry->name, p.key, *reason));
    }
    if (auto reason = unknown_variant(*it, p.one_of)) {
      return rejected(malformed_argument_text(entry->name, p.key, *reason));
    }
  }

  Args args(entry->name, args_object, read);
  Call call{state_, args, nullptr};
  try {
    // Declared in the same scope as the body call because call.gate points at it. For entries
    // without the session gate that pointer stays null.
    GateContext gate_context;
    if (entry->gate == Gate::Session) {
      if (auto passed = run_session_gate(state_, gate_context); !passed) return errored(passed.error());
      if (entry->access) {
        // Needs the context that run_session_gate was given just before, so the two cannot change
        // places.
        if (auto allowed = check_access(gate_context, *entry->access, args); !allowed) {
          return errored(allowed.error());
        }
      }
      call.gate = &gate_context;
    }
    // Comes after gate and access, so a caller they refuse gets their error and not one about
    // text.
    if (auto texts = check_argument_texts(*entry, args_object); !texts) return errored(texts.error());
    Result<Json> result = entry->body(call);
    if (!result) return errored(result.error());
    // spent travels only with a successful answer; on the error paths it is released with call
    // when this function returns.
    return Reply{Reply::Status::Ok, std::move(result).value(), std::move(call.spent)};
  } catch (const ArgumentError& e) {
    return rejected(malformed_argument_text(entry->name, e.key, e.reason));
  } catch (const std::exception& e) {
    spdlog::error("command {} failed unexpectedly: {}", entry->name, e.what());
    return errored(CommandError::database(e.what()));
  }
}

}  // namespace kv
