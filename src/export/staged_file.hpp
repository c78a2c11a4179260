#pragma once
// Writing an output file without ever leaving a half-written one: the bytes go
// to a new file beside the target, which is renamed over the target only once
// it is complete. A failed or abandoned write leaves the old file as it was.
#include <filesystem>
#include <string>
#include <system_error>

namespace kv {

// A new, unused name in the target's folder: ".<file name>.<random>.tmp".
std::filesystem::path staging_path_for(const std::filesystem::path& target);

class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path target)
      : target_(std::move(target)), staging_(staging_path_for(target_)) {}
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();  // removes the staging file unless committed

  // Where the writer puts the bytes.
  const std::filesystem::path& staging() const { return staging_; }
  const std::filesystem::path& target() const { return target_; }

  // Flushes the staging file to disk and renames it over the target; on
  // failure the staging file is removed and the system's error answered.
  std::error_code commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  bool done_ = false;
};

}  // namespace kv
