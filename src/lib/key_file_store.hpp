#pragma once
// The key store of the loopback mode (browser tests, machines without a
// keychain daemon): "ai-keys.json" in the configuration folder, an object of
// account names to secrets. The folder is kept 0700 and the file is 0600 from
// its creation: each change writes a temporary file opened 0600 beside it and
// renames it into place. A file that is not such an object, or larger than
// 1 MiB, is refused whole.
#include <filesystem>
#include <mutex>

#include "base/key_store.hpp"

namespace kv {

class KeyFileStore final : public KeyStore {
 public:
  explicit KeyFileStore(std::filesystem::path folder);

  // Creates the folder (0700) when missing and narrows it to 0700.
  tl::expected<void, std::string> open() override;
  tl::expected<std::optional<std::string>, std::string> read(std::string_view account) override;
  tl::expected<void, std::string> store(std::string_view account, std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view account) override;

  std::filesystem::path file() const { return folder_ / "ai-keys.json"; }
  std::optional<std::filesystem::path> key_file() override { return file(); }

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;  // one read-change-write at a time
};

}  // namespace kv
