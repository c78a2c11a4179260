#pragma once
// The key store of the desktop window: the desktop's Secret Service (GNOME
// Keyring, KWallet) through libsecret, one item per account under the service
// "Korvata AI assistant". Without a Secret Service every operation fails with
// its reason; nothing falls back to another store.
#include "base/key_store.hpp"

namespace kv {

inline constexpr std::string_view kKeyService = "Korvata AI assistant";

class SecretServiceStore final : public KeyStore {
 public:
  // Reaches the Secret Service on the session bus.
  tl::expected<void, std::string> open() override;
  tl::expected<std::optional<std::string>, std::string> read(std::string_view account) override;
  tl::expected<void, std::string> store(std::string_view account, std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view account) override;
};

}  // namespace kv
