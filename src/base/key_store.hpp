#pragma once
// Secrets kept outside the workspace (the AI assistant's API key): one entry
// per account name in a store of the computer. The shell picks the store (the
// desktop's Secret Service; in the loopback mode the Secret Service when the
// session bus offers one, else a private file) and the process state holds
// it. Error texts are the store's own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace kv {

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // Whether the store can be used at all; the store's reason when not.
  virtual tl::expected<void, std::string> open() = 0;

  // The account's secret; none when it has no entry.
  virtual tl::expected<std::optional<std::string>, std::string> read(std::string_view account) = 0;

  // Stores (or replaces) the account's secret.
  virtual tl::expected<void, std::string> store(std::string_view account, std::string_view secret) = 0;

  // Removes the account's entry; an error too when there was none.
  virtual tl::expected<void, std::string> remove(std::string_view account) = 0;

  // The file the secrets are kept in, when the store is a file of its own
  // (none for a keychain), as the settings window names it.
  virtual std::optional<std::filesystem::path> key_file() { return std::nullopt; }
};

}  // namespace kv
