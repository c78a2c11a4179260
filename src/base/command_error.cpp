/*
 * Builds the error values that commands end with and turns them into their two outward forms, a
 * JSON object and plain text. The factories pair each kind with its message, kind_name supplies
 * the wire name, and the type registered here declares the same shape to the command interface.
 * The wire names therefore stand in two places, kind_name and the registration, which have to stay
 * in step.
 */
#include "base/command_error.hpp"

#include "base/type_desc.hpp"

#include <nlohmann/json.hpp>

namespace kv {

namespace {
CommandError make(CommandError::Kind kind, std::string_view text) {
  // The version stays 0, since the kinds built through here carry none.
  return CommandError{kind, std::string(text), 0};
}
}  // namespace

CommandError CommandError::database(std::string_view text) { return make(Kind::Database, text); }
CommandError CommandError::not_found(std::string_view text) { return make(Kind::NotFound, text); }
CommandError CommandError::invalid(std::string_view text) { return make(Kind::Invalid, text); }
CommandError CommandError::forbidden(std::string_view text) { return make(Kind::Forbidden, text); }
CommandError CommandError::not_logged_in() { return make(Kind::NotLoggedIn, kPleaseLogIn); }
CommandError CommandError::no_workspace() { return make(Kind::NoWorkspace, kNoWorkspace); }
CommandError CommandError::conflict(std::int32_t current_version) {
  // Bypasses make because this is the one kind with a version to carry.
  return CommandError{Kind::Conflict, std::string(kNewerCopy), current_version};
}
CommandError CommandError::workbook(std::string_view writer_error) {
  // Has no kind of its own: a workbook failure reaches the caller as "database", told apart only
  // by its message.
  return make(Kind::Database, "Could not write the workbook: " + std::string(writer_error));
}

std::string_view kind_name(CommandError::Kind kind) {
  // Without a default label, a compiler that checks switches over enumerations can point out a
  // kind added later; the return after it covers a value outside the enumeration.
  switch (kind) {
    case CommandError::Kind::Database: return "database";
    case CommandError::Kind::NotFound: return "notFound";
    case CommandError::Kind::Invalid: return "invalid";
    case CommandError::Kind::Forbidden: return "forbidden";
    case CommandError::Kind::NotLoggedIn: return "notLoggedIn";
    case CommandError::Kind::NoWorkspace: return "noWorkspace";
    case CommandError::Kind::Conflict: return "conflict";
  }
  return "database";
}

Json serialize_command_error(const CommandError& error) {
  Json j = {{"kind", kind_name(error.kind)}, {"message", error.message}};
  // conflict(7) gives kind "conflict", the fixed message and currentVersion 7; the other kinds
  // leave the key out altogether, not 0 or null.
  if (error.kind == CommandError::Kind::Conflict) j["currentVersion"] = error.current_version;
  return j;
}

namespace {
// A new kind, or a new field in the JSON above, needs its entry here as well, or the declared type
// no longer matches what is sent.
const TypeRegistration kCommandErrorType{union_type("commands::CommandError", "kind",
                                                    {{"database", {{"message", "string"}}},
                                                     {"notFound", {{"message", "string"}}},
                                                     {"invalid", {{"message", "string"}}},
                                                     {"forbidden", {{"message", "string"}}},
                                                     {"notLoggedIn", {{"message", "string"}}},
                                                     {"noWorkspace", {{"message", "string"}}},
                                                     {"conflict",
                                                      {{"message", "string"}, {"currentVersion", "i32"}},
                                                      {},
                                                      " Optimistic-lock conflict: someone saved a newer copy."}},
                                                    " Error returned to the UI by every command.")};
}  // namespace

std::string command_error_text(const CommandError& error) {
  // Both fixed texts replace whatever message the error holds, which matters for a value built
  // without the factories; the JSON form sends the stored message instead.
  switch (error.kind) {
    case CommandError::Kind::NotLoggedIn: return std::string(kPleaseLogIn);
    case CommandError::Kind::NoWorkspace: return std::string(kNoWorkspace);
    default: return error.message;
  }
}

}  // namespace kv
