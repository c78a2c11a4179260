#pragma once
// The front end compiled into the executable, as both shells serve it.
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct Asset {
  std::string bytes;
  std::string content_type;
};

// The file at a page path ("/", "/index.html", "/assets/index.js"); "/" is
// index.html. Without a built front end, "/" answers a short notice page.
std::optional<Asset> load_asset(std::string_view request_path);

// The content-security policy of the page; `connect_src` names where calls go.
std::string content_security_policy(std::string_view connect_src);

}  // namespace kv
