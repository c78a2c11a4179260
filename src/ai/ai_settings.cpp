/*
 * Turns stored JSON into AiSettings and decides which settings are acceptable. settings_from_json
 * tests presence and type, check_settings tests meaning and normalises; read_stored_settings runs
 * them in that order and falls back to the defaults when either refuses. For plain HTTP addresses
 * endpoint_allowed also asks url_host, so that the decision rests on libcurl's own reading of the
 * address.
 */
#include "ai/ai_settings.hpp"
#include "base/type_desc.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace kv::ai {

namespace {

constexpr std::string_view kBadEndpoint = "The endpoint must be an https:// address (or a local address).";
constexpr std::string_view kNoModel = "Enter the model name.";
constexpr std::string_view kBadStyle = "Choose the request format.";

std::string_view trim_blank(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The host as libcurl reads the address, and whether it carries a user part;
// none when libcurl cannot read it.
struct UrlHost {
  std::string host;
  bool has_user = false;
};
std::optional<UrlHost> url_host(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlHost out;
  char* part = nullptr;
  // libcurl allocates part, so it is copied into host before curl_free releases it.
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
  out.host = part;
  curl_free(part);
  part = nullptr;
  // An address without a user part makes this call return an error code; that is the normal case
  // and leaves has_user false.
  if (curl_url_get(url.get(), CURLUPART_USER, &part, 0) == CURLUE_OK) {
    out.has_user = true;
    curl_free(part);
  }
  return out;
}

}  // namespace

namespace {
const TypeRegistration kAiSettingsType{described_type<AiSettings>()};
}  // namespace

std::optional<AiSettings> settings_from_json(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // Gives a pointer into v, or null for an absent key, so one condition below can cover both
  // missing and mistyped members.
  auto member = [&](const char* key) -> const Json* {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  const Json* enabled = member("enabled");
  const Json* style = member("style");
  const Json* endpoint = member("endpoint");
  const Json* model = member("model");
  const Json* max_tokens = member("maxTokens");
  const Json* has_key = member("hasKey");
  const Json* consent = member("consent");
  if (!enabled || !enabled->is_boolean() || !style || !style->is_string() || !endpoint || !endpoint->is_string() ||
      !model || !model->is_string() || !max_tokens || !max_tokens->is_number_integer() || !has_key ||
      !has_key->is_boolean() || !consent || !consent->is_boolean()) {
    return std::nullopt;
  }
  // A value above INT64_MAX would turn negative in the cast: 18446744073709551615 would become -1
  // and pass the range test below. Capped at INT64_MAX, it is refused there instead.
  auto tokens = max_tokens->is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(max_tokens->get<std::uint64_t>(), INT64_MAX))
                                                 : max_tokens->get<std::int64_t>();
  if (tokens < INT32_MIN || tokens > INT32_MAX) return std::nullopt;
  AiSettings s;
  s.enabled = enabled->get<bool>();
  s.style = style->get<std::string>();
  s.endpoint = endpoint->get<std::string>();
  s.model = model->get<std::string>();
  s.max_tokens = std::int32_t(tokens);
  s.has_key = has_key->get<bool>();
  s.consent = consent->get<bool>();
  return s;
}

AiSettings read_stored_settings(std::string_view text) {
  // The false switches exceptions off: bad text gives a discarded value, which is not an object,
  // so settings_from_json refuses it.
  Json parsed = Json::parse(text, nullptr, false);
  auto settings = settings_from_json(parsed);
  if (!settings) return AiSettings{};
  auto checked = check_settings(*settings);
  return checked ? *checked : AiSettings{};
}

bool endpoint_allowed(std::string_view endpoint) {
  std::string_view address = trim_blank(endpoint);
  if (address.starts_with("https://")) return true;
  if (!address.starts_with("http://")) return false;
  std::string_view rest = address.substr(7);
  bool local = false;
  for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    // The character after the name must end the host: "localhost:8080/v1" passes, while
    // "localhosts/" has an s there and does not.
    if (rest.starts_with(host) && (rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/')) {
      local = true;
    }
  }
  if (!local) return false;
  // "http://localhost:x@remote/" also begins so: the host that the request
  // would reach must itself be the local one.
  auto parsed = url_host(address);
  return parsed && !parsed->has_user && (parsed->host == "localhost" || parsed->host == "127.0.0.1");
}

Result<AiSettings> check_settings(const AiSettings& settings) {
  // Endpoint and model may stay blank while the assistant is switched off; the style is checked
  // either way.
  if (settings.enabled) {
    if (!endpoint_allowed(settings.endpoint)) return fail(CommandError::invalid(kBadEndpoint));
    if (trim_blank(settings.model).empty()) return fail(CommandError::invalid(kNoModel));
  }
  if (settings.style != "chat" && settings.style != "messages") return fail(CommandError::invalid(kBadStyle));
  AiSettings out = settings;
  // Out-of-range values are adjusted, not refused: 50 becomes 100 and 50000 becomes 32000. The
  // endpoint keeps its surrounding blanks, as trimming served the test alone, so ai_request trims
  // it again.
  out.max_tokens = std::clamp(settings.max_tokens, 100, 32000);
  out.has_key = false;
  out.consent = false;
  return out;
}

}  // namespace kv::ai
