/*
 * Resolves a folder, gathers its entries as pairs of folder flag and raw name, sorts those and
 * only then builds the JSON.
 */
#include "shell/folder_listing.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8_text.hpp"

namespace kv {

namespace fs = std::filesystem;

Result<Json> list_folder(const std::optional<std::string>& path) {
  fs::path folder;
  if (path) {
    folder = *path;
  } else {
    const char* home = std::getenv("HOME");
    folder = home ? home : "/";
  }
  std::error_code ec;
  // Resolves links and "..", so the parent given below is the real one; a path that does not exist
  // can pass here and is refused by the directory check.
  folder = fs::weakly_canonical(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return fail(CommandError::invalid("This folder cannot be opened."));

  std::vector<std::pair<bool, std::string>> entries;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return fail(CommandError::invalid("This folder cannot be opened."));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    // An entry whose type cannot be read stays in the list, as a file.
    std::error_code type_ec;
    entries.emplace_back(it->is_directory(type_ec), std::move(name));
  }
  // Names compare byte by byte: folders "b" and "Z" with file "a" come out as Z, b, a.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    return a.second < b.second;
  });

  Json out;
  // Names are bytes; one that is not UTF-8 is shown with replacement characters.
  out["path"] = lossy_utf8(folder.string());
  // The root's parent path is the root itself, so it is compared apart and gets null; "/home" gets
  // "/".
  out["parent"] = folder.has_parent_path() && folder != folder.root_path()
                      ? Json(lossy_utf8(folder.parent_path().string()))
                      : Json(nullptr);
  auto& list = out["entries"] = Json::array();
  for (auto& [dir, name] : entries) list.push_back({{"name", lossy_utf8(name)}, {"dir", dir}});
  return out;
}

}  // namespace kv
