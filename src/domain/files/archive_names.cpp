/*
 * Builds relative archive paths from free text. The path builders pass their variable text through
 * safe_component, which relies on sanitize_file_name to replace separators, and add the slashes
 * themselves. unique_paths works on the finished list, since repeats show only there.
 */
#include "domain/files/archive_names.hpp"

#include <fmt/format.h>

#include <cctype>
#include <unordered_set>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv::backup {

namespace {

constexpr std::size_t kMaxChars = 80;

bool kept_ascii(char c) {
  // The cast matters because isalnum is undefined for negative char values.
  return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_' || c == '.' || c == '(' ||
         c == ')';
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += kept_ascii(c) ? c : '_';
      ++pos;
      continue;
    }
    const Utf8Char u = decode_utf8(text.substr(pos));
    // Undecodable input advances by one byte, so the loop always progresses and each such byte
    // gives its own "_".
    if (u.length == 0) {
      out += '_';
      ++pos;
      continue;
    }
    if (is_letter_or_digit(u.cp)) {
      out.append(text.substr(pos, u.length));
    } else {
      out += '_';
    }
    pos += u.length;
  }
  return std::string(first_chars(trim_unicode(out), kMaxChars));
}

std::string safe_component(std::string_view text, std::string_view fallback) {
  std::string name = sanitize_file_name(text);
  if (name.find_first_not_of(". ") == std::string::npos) return std::string(fallback);
  return name;
}

std::string ipc_file_name(std::int32_t number, std::string_view cutoff) {
  return fmt::format("04_Payment_certificates/IPC {:02} {}.xlsx", number, safe_component(cutoff));
}

std::string subcontract_folder(std::string_view ref, std::string_view subcontractor) {
  // Joined before sanitising, so the length limit covers both texts together and a slash in either
  // becomes "_".
  return "06_Subcontracts/" + safe_component(fmt::format("{} {}", ref, subcontractor));
}

std::string report_file_name(std::string_view folder, std::string_view title) {
  return fmt::format("{}/{}.xlsx", folder, safe_component(title));
}

std::vector<std::string> unique_paths(std::vector<std::string> paths) {
  std::unordered_set<std::string> taken;
  for (std::string& path : paths) {
    if (taken.insert(path).second) continue;
    const std::size_t dot = path.rfind('.');
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    for (int n = 2;; ++n) {
      std::string candidate = fmt::format("{} ({}){}", stem, n, ext);
      // New names are recorded as well, so a later entry cannot collide with one: "a.xlsx",
      // "a.xlsx", "a (2).xlsx" become "a.xlsx", "a (2).xlsx", "a (2) (2).xlsx".
      if (taken.insert(candidate).second) {
        path = std::move(candidate);
        break;
      }
    }
  }
  return paths;
}

}  // namespace kv::backup
