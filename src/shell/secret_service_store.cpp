/*
 * Wraps libsecret's blocking password calls and turns each GError into a plain error text. The
 * read, store and remove calls all address an item by the same two attributes, the fixed service
 * name and the account, so they meet on the same item. The object holds no state: open only proves
 * that a session can be had, and lets go of the service again.
 */
#include "shell/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace kv {

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.korvata.ApiKey";
    // Items are matched by their attributes alone, not by the schema name as well.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The GError's message, freed.
std::string take_error(GError* error) {
  // The message belongs to the error, so it is copied before the error is freed.
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

const std::string& service_name() {
  static const std::string name(kKeyService);
  return name;
}

}  // namespace

tl::expected<void, std::string> SecretServiceStore::open() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return tl::unexpected(take_error(error));
  g_object_unref(service);
  return {};
}

tl::expected<std::optional<std::string>, std::string> SecretServiceStore::read(std::string_view account) {
  std::string user(account);
  GError* error = nullptr;
  // The variadic list is name and value pairs and must end in nullptr. The values must be C
  // strings, hence the copy of the string_view.
  gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", service_name().c_str(),
                                              "account", user.c_str(), nullptr);
  if (error) return tl::unexpected(take_error(error));
  // A null secret without an error means that nothing is stored, which is an answer and not a
  // failure.
  if (!secret) return std::optional<std::string>();
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(out));
}

tl::expected<void, std::string> SecretServiceStore::store(std::string_view account, std::string_view secret) {
  std::string user(account), value(secret);
  std::string label = service_name() + " (" + user + ")";
  GError* error = nullptr;
  gboolean done = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                             nullptr, &error, "service", service_name().c_str(), "account",
                                             user.c_str(), nullptr);
  if (!done) return tl::unexpected(take_error(error));
  return {};
}

tl::expected<void, std::string> SecretServiceStore::remove(std::string_view account) {
  std::string user(account);
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(key_schema(), nullptr, &error, "service", service_name().c_str(),
                                                "account", user.c_str(), nullptr);
  if (error) return tl::unexpected(take_error(error));
  // Clearing nothing sets no error, so a second remove of the same account fails here.
  if (!removed) return tl::unexpected<std::string>("no key is stored for this user");
  return {};
}

}  // namespace kv
