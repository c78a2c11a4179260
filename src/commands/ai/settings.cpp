// get_ai_settings, save_ai_settings, accept_ai_consent, and the gate of every
// AI command. Settings and consent are the user's own rows; the API key lives
// only in the key store of this computer, under the user name.
#include <string_view>

#include "ai/ai_request.hpp"
#include "ai/document_text.hpp"
#include "auth/gate.hpp"
#include "base/key_store.hpp"
#include "commands/ai/ready.hpp"
#include "commands/families.hpp"
#include "repo/app_state.hpp"
#include "repo/audit_events.hpp"
#include "repo/db_helpers.hpp"
#include "repo/users/user_settings.hpp"

namespace kv {

namespace {

// Keeps one user's AI settings, consent and API key, and lets an AI request start when all three
// are in order. Settings and consent are two rows under the user's id, while the key sits in the
// key store under the session's user name. load_ai_settings joins the three into one view,
// require_ai_ready turns that view into a yes or a reason, and load_ai_document adds a document's
// text. A caller reads what it needs from the database first and calls ask_without_workspace last,
// because that gives up the connection.
constexpr std::string_view kSettingsKey = "ai";
// A row apart from the settings, so save_ai_settings cannot grant or withdraw consent: a consent
// value sent with the settings is overwritten by this row in load_ai_settings.
constexpr std::string_view kConsentKey = "ai.consent";

// Cuts white space at both ends: " ab\n" has first 1 and last 2, so 2 - 1 + 1 = 2 characters
// remain. Text of nothing but white space gives an empty string, which save_ai_settings takes as a
// wish to remove the key.
std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// The user's key; none when there is none, it is empty, or the store fails.
std::optional<std::string> read_key(Call& call) {
  KeyStore* store = call.state.key_store.get();
  if (!store) return std::nullopt;
  auto key = store->read(call.gate->session.username);
  if (!key || !*key || (*key)->empty()) return std::nullopt;
  return **key;
}

Result<Json> get_ai_settings(Call& call) { return record_json(KV_TRY(load_ai_settings(call))); }

// An object of the wrong shape is a fault of the call itself and is thrown as ArgumentError;
// values that are merely not acceptable come back later as a result from check_settings.
ai::AiSettings read_settings_arg(const Json& value) {
  auto settings = ai::settings_from_json(value);
  if (!settings) {
    throw ArgumentError{"settings",
                        "expected an object with enabled, style, endpoint, model, maxTokens, hasKey and consent"};
  }
  return *settings;
}

// The settings row is written before the key store is touched, so a store
// that fails leaves the new settings saved and reports why.
Result<Json> save_ai_settings(Call& call) {
  ai::AiSettings sent = read_settings_arg(call.args.value("settings"));
  std::optional<std::string> api_key = call.args.opt_text("apiKey");
  // Runs before the first write, so refused settings leave both the row and the key as they were.
  ai::AiSettings stored = KV_TRY(ai::check_settings(sent));
  Connection& conn = *call.gate->connection;
  if (auto put = put_user_setting(conn, call.gate->user_id, kSettingsKey, record_json(stored).dump()); !put) {
    return fail(map_db_error(put.error()));
  }
  // An absent apiKey leaves the stored key alone, a blank one removes it, and other text replaces
  // it.
  if (api_key) {
    KeyStore* store = call.state.key_store.get();
    if (!store) return fail(CommandError::invalid("The credential store is not available: no credential store is set up."));
    if (auto opened = store->open(); !opened) {
      return fail(CommandError::invalid("The credential store is not available: " + opened.error()));
    }
    std::string key = trimmed(*api_key);
    const std::string& account = call.gate->session.username;
    if (!key.empty()) {
      if (auto done = store->store(account, key); !done) {
        // The store's own error text might repeat the key, so it passes through mask_key before it
        // enters the message.
        return fail(CommandError::invalid("Could not store the key: " + ai::mask_key(done.error(), key)));
      }
    } else {
      (void)store->remove(account);  // nothing stored is as good as removed
    }
  }
  // The audit event names three of the settings; the API key is not part of it.
  Json after = Json::object();
  after["enabled"] = sent.enabled;
  after["endpoint"] = sent.endpoint;
  after["model"] = sent.model;
  AuditEvent audit{.user_id = call.gate->user_id, .entity = "ai_settings", .action = "save", .after = after};
  if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
  return Json(nullptr);
}

// Once given, consent stays: no command removes it.
Result<Json> accept_ai_consent(Call& call) {
  // The text must be exactly "true", as load_ai_settings compares it letter for letter. Accepting
  // twice writes the same value again.
  if (auto put = put_user_setting(*call.gate->connection, call.gate->user_id, kConsentKey, "true"); !put) {
    return fail(map_db_error(put.error()));
  }
  return Json(nullptr);
}

}  // namespace

Result<ai::AiSettings> load_ai_settings(Call& call) {
  Connection& conn = *call.gate->connection;
  auto stored = get_user_setting(conn, call.gate->user_id, kSettingsKey);
  if (!stored) return fail(map_db_error(stored.error()));
  // A user who has saved nothing yet has no row and gets the defaults.
  ai::AiSettings settings = *stored ? ai::read_stored_settings(**stored) : ai::AiSettings{};
  // has_key and consent describe the present state, so they are set from the key store and the
  // consent row over whatever the stored settings say.
  settings.has_key = read_key(call).has_value();
  if (KeyStore* store = call.state.key_store.get()) {
    if (auto file = store->key_file()) settings.key_file = file->string();
  }
  auto consent = get_user_setting(conn, call.gate->user_id, kConsentKey);
  if (!consent) return fail(map_db_error(consent.error()));
  settings.consent = *consent && **consent == "true";
  return settings;
}

Result<AiReady> require_ai_ready(Call& call) {
  ai::AiSettings settings = KV_TRY(load_ai_settings(call));
  if (!settings.enabled) return fail(CommandError::invalid(ai::kSwitchedOff));
  if (!settings.consent) return fail(CommandError::invalid(ai::kNeedsConsent));
  // The settings carry just the fact that a key exists, so the key itself is fetched here. This
  // result decides, which also covers a key removed since the settings were loaded.
  std::optional<std::string> key = read_key(call);
  if (!key) return fail(CommandError::invalid(ai::kNoKey));
  return AiReady{std::move(settings), std::move(*key)};
}

Result<AiDocument> load_ai_document(Call& call, const std::string& path) {
  // The gate comes first, so a document is not opened for a user who could not send it.
  AiReady ready = KV_TRY(require_ai_ready(call));
  std::string text = KV_TRY(ai::ai_document_text(path));
  return AiDocument{std::move(ready), std::move(text)};
}

Result<std::string> ask_without_workspace(Call& call, const AiReady& ready, std::string_view user_text) {
  // From here on call.gate->connection is empty: a caller must finish its database work before
  // this call and not use the connection after it.
  call.gate->connection = {};
  return ai::ai_request(ready.settings, ready.key, ai::kSystemPrompt, user_text);
}

// No entry sets an access rule; the bodies work on rows of the session's own user id and the key
// under its user name.
void add_ai_settings_commands(CommandList& t) {
  t.push_back({.name = "get_ai_settings", .params = {}, .result = "AiSettings", .body = get_ai_settings});
  t.push_back({.name = "save_ai_settings",
               .params = {{"settings", "AiSettings"}, {"apiKey", "string?", "API key"}},
               .result = "unit",
               .body = save_ai_settings});
  t.push_back({.name = "accept_ai_consent", .params = {}, .result = "unit", .body = accept_ai_consent});
}

}  // namespace kv
