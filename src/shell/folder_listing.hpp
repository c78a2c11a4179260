#pragma once
// What the page's own path chooser needs in loopback mode, where no native
// dialog exists: the folders and files of one folder.
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kv {

// {path, parent, entries: [{name, dir}]}: folders first, then files, each by
// name; hidden entries left out. No path: the home folder. A missing or
// unreadable folder answers invalid "This folder cannot be opened.".
Result<Json> list_folder(const std::optional<std::string>& path);

}  // namespace kv
