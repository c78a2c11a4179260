#pragma once
// A user's settings of the AI assistant: the record, its stored JSON form and
// the checks a save makes of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/record.hpp"

namespace kv::ai {

struct AiSettings {
  bool enabled = false;
  std::string style = "chat";  // "chat" or "messages"
  std::string endpoint;        // the full address each request is posted to
  std::string model;
  std::int32_t max_tokens = 2000;
  bool has_key = false;  // read only: worked out on every read
  bool consent = false;  // read only: worked out on every read
  // Read only: the file the key is kept in when this computer's store is a
  // file of its own rather than a keychain.
  std::optional<std::string> key_file;
};

}  // namespace kv::ai

template <>
struct kv::Describe<kv::ai::AiSettings> {
  using T = ai::AiSettings;
  static constexpr std::string_view path = "ai::AiSettings";
  static constexpr auto fields = std::tuple{Field{"enabled", &T::enabled},
                                            Field{"style", &T::style, {.label = "Request format"}},
                                            Field{"endpoint", &T::endpoint},
                                            Field{"model", &T::model},
                                            Field{"maxTokens", &T::max_tokens},
                                            Field{"hasKey", &T::has_key},
                                            Field{"consent", &T::consent},
                                            Field{"keyFile", &T::key_file, {.optional = true}}};
};

namespace kv::ai {

inline constexpr std::string_view kSwitchedOff =
    "The AI assistant is switched off. Switch it on in Tools → AI assistant settings.";
inline constexpr std::string_view kNeedsConsent =
    "CONSENT: Confirm what is sent to the AI assistant before the first request.";
inline constexpr std::string_view kNoKey = "No API key is stored. Add it in Tools → AI assistant settings.";

// A JSON value with all seven keys of the right types (others ignored); none
// for anything else. Throws nothing.
std::optional<AiSettings> settings_from_json(const Json& value);

// A stored 'ai' value: unreadable JSON, a missing or mistyped key, or a value
// that the save checks refuse (so no stored text can aim the key at a remote
// plain-HTTP host) reads as the defaults. hasKey and consent are false.
AiSettings read_stored_settings(std::string_view text);

// The save checks, in order: when enabled, the endpoint (trimmed) is https://
// or plain HTTP to localhost / 127.0.0.1 ("The endpoint must be an https://
// address (or a local address).") and the model is not blank ("Enter the model
// name."); always, the style is exactly "chat" or "messages" ("Choose the
// request format."). Returns the settings to store: as sent, maxTokens clamped
// to 100..32000, hasKey and consent false.
Result<AiSettings> check_settings(const AiSettings& settings);

// Whether the endpoint passes the address test of check_settings.
bool endpoint_allowed(std::string_view endpoint);

}  // namespace kv::ai
