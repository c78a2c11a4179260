/*
 * Gives an access failure its user-facing text and its CommandError category, the second function
 * taking most of its wording from the first.
 */
#include "auth/auth_error.hpp"

#include <fmt/format.h>

namespace kv {

std::string auth_error_text(const AuthError& error) {
  using K = AuthError::Kind;
  switch (error.kind) {
    case K::InvalidCredentials: return std::string(kIncorrectCredentials);
    // The one message that uses the error's own minutes: 5 gives "Try again in 5 minute(s)."
    case K::Locked: return fmt::format("Too many failed attempts. Try again in {} minute(s).", error.minutes);
    case K::Disabled: return std::string(kAccountDisabled);
    case K::WeakPassword: return fmt::format("Passwords must be at least {} characters.", kMinPasswordLength);
    case K::Forbidden: return std::string(kNoPermission);
    case K::ReadOnly: return std::string(kReadOnlyEdition);
    case K::NotMember: return std::string(kNotMember);
    case K::NotLoggedIn: return std::string(kPleaseLogIn);
    case K::Db: return error.text;
  }
  return error.text;
}

CommandError map_auth_error(const AuthError& error) {
  using K = AuthError::Kind;
  switch (error.kind) {
    case K::InvalidCredentials:
    case K::Locked:
    case K::Disabled:
    case K::WeakPassword: return CommandError::invalid(auth_error_text(error));
    case K::Forbidden:
    case K::ReadOnly:
    case K::NotMember: return CommandError::forbidden(auth_error_text(error));
    case K::NotLoggedIn: return CommandError::not_logged_in();
    // Database text goes through unchanged, without auth_error_text.
    case K::Db: return CommandError::database(error.text);
  }
  // Reached only if kind holds a value outside the enumerators; it is then treated like Db.
  return CommandError::database(error.text);
}

}  // namespace kv
