#pragma once
// The error of sign-in and access checks, and its one conversion into a
// CommandError. Database failures inside these checks keep the database's own
// text (they do not go through map_db_error).
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "base/command_error.hpp"

namespace kv {

struct AuthError {
  enum class Kind {
    InvalidCredentials,  // "Incorrect username or password."
    Locked,              // "Too many failed attempts. Try again in {minutes} minute(s)."
    Disabled,            // "This account is disabled."
    WeakPassword,        // "Passwords must be at least 10 characters."
    Forbidden,           // "You do not have permission to do this."
    ReadOnly,            // "This edition is read-only."
    NotMember,           // "You are not a member of this project."
    NotLoggedIn,         // "Please log in."
    Db,                  // `text` as it stands
  };

  Kind kind = Kind::Db;
  std::int64_t minutes = 0;  // Locked only
  std::string text;          // Db only

  static AuthError of(Kind kind) { return AuthError{kind, 0, {}}; }
  static AuthError locked(std::int64_t minutes) { return AuthError{Kind::Locked, minutes, {}}; }
  static AuthError db(std::string text) { return AuthError{Kind::Db, 0, std::move(text)}; }

  bool operator==(const AuthError&) const = default;
};

template <class T>
using AuthResult = tl::expected<T, AuthError>;

inline tl::unexpected<AuthError> auth_fail(AuthError error) { return tl::unexpected<AuthError>(std::move(error)); }

inline constexpr int kMinPasswordLength = 10;

inline constexpr std::string_view kIncorrectCredentials = "Incorrect username or password.";
inline constexpr std::string_view kAccountDisabled = "This account is disabled.";
inline constexpr std::string_view kNoPermission = "You do not have permission to do this.";
inline constexpr std::string_view kReadOnlyEdition = "This edition is read-only.";
inline constexpr std::string_view kNotMember = "You are not a member of this project.";

// The variant's text, with the number filled in for Locked and WeakPassword.
std::string auth_error_text(const AuthError& error);

// Sign-in failures become invalid; Forbidden, ReadOnly and NotMember forbidden;
// NotLoggedIn notLoggedIn "Please log in."; Db database with its text.
CommandError map_auth_error(const AuthError& error);

}  // namespace kv
