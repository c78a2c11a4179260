#pragma once
// The front end compiled into the executable, as both shells serve it.
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct Asset {
  std::string_view bytes;     // held for the whole process
  std::string content_type;
  std::string_view encoding;  // "br" when `bytes` are the brotli stream, else empty
};

// The file at a page path ("/", "/index.html", "/assets/index.js"); "/" is
// index.html. Without a built front end, "/" answers a short notice page.
// With `brotli_accepted` a file packed with brotli answers its packed bytes as
// they stand; otherwise the bytes are unpacked once per process, never per call.
std::optional<Asset> load_asset(std::string_view request_path, bool brotli_accepted = false);

// Whether an Accept-Encoding header value takes brotli ("br", not "br;q=0").
bool accepts_brotli(std::string_view accept_encoding);

// The content-security policy of the page; `connect_src` names where calls go.
std::string content_security_policy(std::string_view connect_src);

}  // namespace kv
