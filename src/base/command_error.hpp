#pragma once
// The one error value every fallible command ends with. It crosses the command
// interface as {"kind": ..., "message": ...} (plus "currentVersion" for a conflict).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kv {

struct CommandError {
  enum class Kind { Database, NotFound, Invalid, Forbidden, NotLoggedIn, NoWorkspace, Conflict };

  Kind kind = Kind::Database;
  std::string message;
  std::int32_t current_version = 0;  // meaningful for Conflict only

  static CommandError database(std::string_view text);
  static CommandError not_found(std::string_view text);
  static CommandError invalid(std::string_view text);
  static CommandError forbidden(std::string_view text);
  // Always "Please log in." / "No workspace is open.".
  static CommandError not_logged_in();
  static CommandError no_workspace();
  // "Someone saved a newer copy of this project." with the version now stored.
  static CommandError conflict(std::int32_t current_version);
  // A workbook writer failure: "Could not write the workbook: {error}".
  static CommandError workbook(std::string_view writer_error);

  bool operator==(const CommandError&) const = default;
};

// "database", "notFound", ... as on the wire.
std::string_view kind_name(CommandError::Kind kind);

// The JSON object of the command interface; currentVersion only for conflicts.
Json serialize_command_error(const CommandError& error);

// Plain-text form: the fixed texts for notLoggedIn and noWorkspace, else the message.
std::string command_error_text(const CommandError& error);

inline constexpr std::string_view kPleaseLogIn = "Please log in.";
inline constexpr std::string_view kNoWorkspace = "No workspace is open.";
inline constexpr std::string_view kNewerCopy = "Someone saved a newer copy of this project.";

}  // namespace kv
