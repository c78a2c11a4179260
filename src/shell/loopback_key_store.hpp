#pragma once
// The key store of the loopback mode: the desktop's Secret Service whenever
// the session bus offers one, else the private key file. The choice is made
// at the first use and kept. A key left in the file by an earlier run without
// a Secret Service moves into the Secret Service when it is first read there.
#include <memory>
#include <mutex>

#include "base/key_store.hpp"

namespace kv {

class LoopbackKeyStore final : public KeyStore {
 public:
  LoopbackKeyStore(std::shared_ptr<KeyStore> keychain, std::shared_ptr<KeyStore> file);

  tl::expected<void, std::string> open() override;
  tl::expected<std::optional<std::string>, std::string> read(std::string_view account) override;
  tl::expected<void, std::string> store(std::string_view account, std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view account) override;
  std::optional<std::filesystem::path> key_file() override;

 private:
  // The store in use, chosen on the first call.
  KeyStore& chosen();

  std::shared_ptr<KeyStore> keychain_;
  std::shared_ptr<KeyStore> file_;
  std::once_flag choice_;
  KeyStore* chosen_ = nullptr;
};

}  // namespace kv
