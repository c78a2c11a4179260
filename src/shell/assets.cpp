/*
 * Answers the files of the embedded front end by page path. `load_asset` cuts the path down to a
 * plain name, looks it up, and answers either the packed brotli bytes or the unpacked ones, with a
 * content type taken from the extension. The bytes go out as views, so they have to lie in static
 * data or in the map that `unpacked` keeps for the whole process.
 */
#include "shell/assets.hpp"

#include <map>
#include <mutex>

#include "base/embedded.hpp"

namespace kv {

namespace {

// Looks at what follows the last dot, in exact case: `app.min.js` is read as `js`, while
// `LOGO.PNG` or a name without a dot falls through to the general binary type.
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

// The unpacked bytes of an embedded file, unpacked at its first call.
std::string_view unpacked(const EmbeddedFile& file) {
  if (file.packing == Packing::stored) return {reinterpret_cast<const char*>(file.data), file.size};
  static std::mutex mutex;
  static std::map<std::string_view, std::string> kept;
  std::lock_guard lock(mutex);
  // Unpacks only when the entry is new, under the lock, so two threads never unpack the same file.
  // Map entries do not move as others are added, so the view stays valid after the lock is let go.
  auto [it, fresh] = kept.try_emplace(file.path);
  if (fresh) it->second = embedded_bytes(file);
  return it->second;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// The first item named exactly `br` decides. In `gzip, br;q=0.5` the weight `0.5` has a digit
// other than zero, so brotli is taken; a `*` is not read as `br`.
bool accepts_brotli(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    auto comma = accept_encoding.find(',');
    std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
    auto semi = item.find(';');
    if (trimmed(item.substr(0, semi)) != "br") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = trimmed(item.substr(semi + 1));
    if (param.rfind("q=", 0) != 0) return true;
    std::string_view q = trimmed(param.substr(2));
    // q=0, q=0.0, q=0.000 refuse it; any other weight takes it.
    return q.empty() || !(q.front() == '0' && q.find_first_not_of("0.") == std::string_view::npos);
  }
  return false;
}

std::optional<Asset> load_asset(std::string_view request_path, bool brotli_accepted) {
  std::string_view path = request_path;
  // The query goes first, then the leading slashes: `/assets/a.js?v=1` becomes `assets/a.js`, and
  // `/?x` ends up empty and so means the index.
  auto query = path.find_first_of("?#");
  if (query != std::string_view::npos) path = path.substr(0, query);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (path.find("..") != std::string_view::npos) return std::nullopt;

  auto files = embedded_assets();
  if (auto file = find_embedded(files, path)) {
    if (brotli_accepted && file->packing == Packing::brotli)
      return Asset{{reinterpret_cast<const char*>(file->data), file->size}, content_type_of(path), "br"};
    return Asset{unpacked(*file), content_type_of(path), {}};
  }
  // The notice stands in only when nothing at all is embedded.
  if (files.empty() && path == "index.html") return Asset{kNotBuiltPage, content_type_of(path), {}};
  return std::nullopt;
}

// `connect_src` is put in as it stands, so it must already be a valid source list, quotes
// included, such as `'self'`.
std::string content_security_policy(std::string_view connect_src) {
  return "default-src 'self'; connect-src " + std::string(connect_src) +
         "; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "font-src 'self' data:; object-src 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace kv
