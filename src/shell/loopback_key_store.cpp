/*
 * Forwards each key operation to the one store chosen() settles on; only read() may go past it, to
 * move a key out of the file.
 */
#include "shell/loopback_key_store.hpp"

namespace kv {

LoopbackKeyStore::LoopbackKeyStore(std::shared_ptr<KeyStore> keychain, std::shared_ptr<KeyStore> file)
    : keychain_(std::move(keychain)), file_(std::move(file)) {}

KeyStore& LoopbackKeyStore::chosen() {
  // Concurrent first callers wait here for one choice; a keychain that fails later is not swapped
  // for the file.
  std::call_once(choice_, [&] { chosen_ = keychain_->open() ? keychain_.get() : file_.get(); });
  return *chosen_;
}

tl::expected<void, std::string> LoopbackKeyStore::open() { return chosen().open(); }

tl::expected<std::optional<std::string>, std::string> LoopbackKeyStore::read(std::string_view account) {
  KeyStore& store = chosen();
  auto key = store.read(account);
  // Only a keychain that answers without error that it has no key leads on to the file.
  if (&store == file_.get() || !key || *key) return key;
  // Kept in the file by a run without the Secret Service: moved, not lost.
  if (!file_->open()) return key;
  auto left = file_->read(account);
  if (!left || !*left) return key;
  // Stored before it is removed, so a failed move leaves the file's copy.
  if (auto moved = store.store(account, **left); !moved) return left;
  (void)file_->remove(account);
  return left;
}

tl::expected<void, std::string> LoopbackKeyStore::store(std::string_view account, std::string_view secret) {
  return chosen().store(account, secret);
}

tl::expected<void, std::string> LoopbackKeyStore::remove(std::string_view account) {
  return chosen().remove(account);
}

std::optional<std::filesystem::path> LoopbackKeyStore::key_file() { return chosen().key_file(); }

}  // namespace kv
