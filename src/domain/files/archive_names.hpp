#pragma once
// Names inside a project backup archive: file-name-safe texts, the fixed
// folders and file names, and the list of relative paths made unique.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::backup {

// Unicode letters and digits, space, hyphen, underscore, full stop and both
// round brackets stay; every other character (invalid bytes included) becomes
// "_". The result is trimmed of white space and cut to 80 characters.
std::string sanitize_file_name(std::string_view text);

// A sanitised name that can stand as one path component: one that is empty or
// only full stops and blanks becomes `fallback` ("." and ".." never reach a
// path).
std::string safe_component(std::string_view text, std::string_view fallback = "_");

// "04_Payment_certificates/IPC 07 2024-05-31.xlsx"; numbers of three digits
// and more stand as they are.
std::string ipc_file_name(std::int32_t number, std::string_view cutoff);

// "06_Subcontracts/{ref} {subcontractor}", the text sanitised.
std::string subcontract_folder(std::string_view ref, std::string_view subcontractor);

// "{folder}/{title}.xlsx", the title sanitised.
std::string report_file_name(std::string_view folder, std::string_view title);

// The paths in list order with every repeat renamed "… (2).xlsx",
// "… (3).xlsx", so no two workbooks share one file and no entry repeats.
std::vector<std::string> unique_paths(std::vector<std::string> paths);

}  // namespace kv::backup
