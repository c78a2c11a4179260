#include "shell/assets.hpp"

#include "base/embedded.hpp"

namespace kv {

namespace {

std::string content_type_of(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  return "application/octet-stream";
}

constexpr std::string_view kNotBuiltPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Korvata</title></head>"
    "<body><h1>Korvata</h1><p>The front end was not built into this executable.</p></body></html>";

}  // namespace

std::optional<Asset> load_asset(std::string_view request_path) {
  std::string_view path = request_path;
  auto query = path.find_first_of("?#");
  if (query != std::string_view::npos) path = path.substr(0, query);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (path.find("..") != std::string_view::npos) return std::nullopt;

  auto files = embedded_assets();
  if (auto file = find_embedded(files, path)) return Asset{embedded_bytes(*file), content_type_of(path)};
  if (files.empty() && path == "index.html") return Asset{std::string(kNotBuiltPage), content_type_of(path)};
  return std::nullopt;
}

std::string content_security_policy(std::string_view connect_src) {
  return "default-src 'self'; connect-src " + std::string(connect_src) +
         "; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "font-src 'self' data:; object-src 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace kv
