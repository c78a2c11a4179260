/*
 * Keeps one secret per account in a single JSON object file. Every operation loads the whole file;
 * store and remove change the loaded object and write it whole again, through a temporary file
 * renamed over the old one. mutex_ is held from load to save, so threads sharing one KeyFileStore
 * do not lose each other's changes. Failures come back as text.
 */
#include "lib/key_file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/json.hpp"
#include "base/ulid.hpp"

namespace kv {

namespace {

// 1048576 bytes: a file of exactly that size still loads. The size is tested before the content is
// read into memory.
constexpr std::uintmax_t kLargestFile = 1u << 20;

// Reads errno, so it must run before clean-up calls such as close and unlink, which can change it.
std::string os_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

using Entries = Json;  // an object of account -> secret

tl::expected<Entries, std::string> load(const std::filesystem::path& file) {
  std::error_code ec;
  // No file yet means an empty store. A damaged file is an error instead, which keeps store and
  // remove from overwriting it.
  if (!std::filesystem::exists(file, ec)) return Json::object();
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return tl::unexpected(ec.message());
  if (size > kLargestFile) return tl::unexpected<std::string>("the key file is too large");
  std::ifstream in(file, std::ios::binary);
  if (!in) return tl::unexpected(os_error("the key file cannot be opened"));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which is no object and so reads
  // as damaged.
  Json parsed = Json::parse(bytes.str(), nullptr, false);
  if (!parsed.is_object()) return tl::unexpected<std::string>("the key file is damaged");
  for (const auto& [account, secret] : parsed.items()) {
    if (!secret.is_string()) return tl::unexpected<std::string>("the key file is damaged");
  }
  return parsed;
}

tl::expected<void, std::string> save(const std::filesystem::path& file, const Entries& entries) {
  std::filesystem::path staging = file;
  staging += "." + new_ulid() + ".tmp";
  // O_EXCL refuses a name that already exists, and 0600 limits the file to its owner from the
  // moment it is created.
  int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return tl::unexpected(os_error("the key file cannot be written"));
  std::string text = entries.dump();
  std::size_t done = 0;
  // write may take only part of the text or be interrupted by a signal; done marks where to
  // resume.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = os_error("the key file cannot be written");
      ::close(fd);
      ::unlink(staging.c_str());
      return tl::unexpected(why);
    }
    done += std::size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = os_error("the key file cannot be written");
    ::unlink(staging.c_str());
    return tl::unexpected(why);
  }
  // Comes after the sync. The staging file lies in the same folder, so the rename replaces the old
  // file in one step.
  if (::rename(staging.c_str(), file.c_str()) != 0) {
    std::string why = os_error("the key file cannot be replaced");
    ::unlink(staging.c_str());
    return tl::unexpected(why);
  }
  return {};
}

}  // namespace

KeyFileStore::KeyFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

tl::expected<void, std::string> KeyFileStore::open() {
  if (folder_.empty()) return tl::unexpected<std::string>("no configuration folder");
  std::error_code ec;
  if (!std::filesystem::exists(folder_, ec)) {
    std::filesystem::create_directories(folder_.parent_path(), ec);
    // EEXIST is accepted because the folder may appear between the check and this call.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(os_error(folder_.string()));
  }
  // Also covers a folder that already existed, whose mode mkdir did not set.
  if (::chmod(folder_.c_str(), 0700) != 0) return tl::unexpected(os_error(folder_.string()));
  return {};
}

tl::expected<std::optional<std::string>, std::string> KeyFileStore::read(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto entries = load(file());
  if (!entries) return tl::unexpected(entries.error());
  auto it = entries->find(std::string(account));
  // An unknown account is a success with an empty optional, distinct from a failed load.
  if (it == entries->end()) return std::optional<std::string>();
  return std::optional<std::string>(it->get<std::string>());
}

tl::expected<void, std::string> KeyFileStore::store(std::string_view account, std::string_view secret) {
  if (auto opened = open(); !opened) return opened;
  std::lock_guard lock(mutex_);
  auto entries = load(file());
  if (!entries) return tl::unexpected(entries.error());
  (*entries)[std::string(account)] = std::string(secret);
  return save(file(), *entries);
}

tl::expected<void, std::string> KeyFileStore::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto entries = load(file());
  if (!entries) return tl::unexpected(entries.error());
  if (!entries->contains(std::string(account))) return tl::unexpected<std::string>("no key is stored for this user");
  entries->erase(std::string(account));
  return save(file(), *entries);
}

}  // namespace kv
