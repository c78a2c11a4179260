/*
 * Picks a hidden temporary name in the target's folder, then either moves that file into place or
 * deletes it. Sharing the folder keeps the rename within one file system, where it replaces the
 * target in one step.
 */
#include "export/staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include <fmt/format.h>

namespace kv {

std::filesystem::path staging_path_for(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  std::filesystem::path folder = target.parent_path();
  std::error_code ec;
  for (;;) {
    std::filesystem::path candidate =
        folder / fmt::format(".{}.{:016x}.tmp", target.filename().string(), gen());
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), staging_(std::move(other.staging_)), done_(other.done_) {
  // The moved-from object must not delete the file its successor now owns.
  other.done_ = true;
}

StagedFile::~StagedFile() {
  if (done_) return;
  std::error_code ec;
  std::filesystem::remove(staging_, ec);
}

std::error_code StagedFile::commit() {
  std::error_code ec;
  int fd = ::open(staging_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
  } else {
    // Flushed before the rename, so the target's name does not come to point at data not yet on
    // disk.
    if (::fsync(fd) != 0) ec = std::error_code(errno, std::generic_category());
    ::close(fd);
  }
  if (!ec) std::filesystem::rename(staging_, target_, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(staging_, ignored);
  }
  done_ = true;
  return ec;
}

}  // namespace kv
