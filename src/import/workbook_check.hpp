#pragma once
// What a spreadsheet program is most likely to reject in a written xlsx file:
// zip entries that cannot be read, XML parts that are not UTF-8 or not
// well-formed, sheet names that are too long, hold forbidden characters or
// repeat, and text cells holding control characters.
#include <filesystem>
#include <string>
#include <vector>

namespace kv::import {

// The problems found, in the order found (none for a sound file). A file the
// workbook reader cannot open gives that one problem only.
std::vector<std::string> check_workbook_file(const std::filesystem::path& path);

}  // namespace kv::import
