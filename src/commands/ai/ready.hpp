#pragma once
// The AI assistant's settings as every AI command sees them, and the gate each
// one passes before it gathers or sends anything.
#include <string>

#include "ai/ai_settings.hpp"
#include "base/command.hpp"
#include "base/result.hpp"

namespace kv {

// The signed-in user's settings ('ai' row, else the defaults) with hasKey
// (the key store gives a non-empty key for the user name; any failure of the
// store is false) and consent (the 'ai.consent' row is exactly true). Database
// errors through map_db_error.
Result<ai::AiSettings> load_ai_settings(Call& call);

struct AiReady {
  ai::AiSettings settings;
  std::string key;  // only ever handed to ai_request
};

// load_ai_settings, then in this order: switched off, no consent ("CONSENT:
// …"), no key (read afresh from the store), each invalid.
Result<AiReady> require_ai_ready(Call& call);

// The settings and key of require_ai_ready with the text of the document at
// `path` (ai_document_text). Used by the contract and BOQ readers.
struct AiDocument {
  AiReady ready;
  std::string text;
};
Result<AiDocument> load_ai_document(Call& call, const std::string& path);

// Gives the call's pooled connection back before a request that may take long,
// so that slow answers hold nothing of the workspace; then asks.
Result<std::string> ask_without_workspace(Call& call, const AiReady& ready, std::string_view user_text);

}  // namespace kv
