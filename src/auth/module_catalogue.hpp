#pragma once
// The fixed catalogue of the application's windows in their stages. Every
// access decision is made on a window key from this table; it is never stored.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "repo/record.hpp"

namespace kv {

struct StageDef {
  std::uint8_t no;
  std::string_view title;
};

struct ModuleDef {
  std::string_view key;
  std::string_view title;
  std::uint8_t stage;
  std::string_view alias;
  bool available;
  bool needs_project;
  // The system roles' access to a window added after the first workspaces,
  // "role:level" words ("admin:write cost:read"); empty for the first windows,
  // whose access the seed gives.
  std::string_view granted = {};
};

std::span<const StageDef> stages();
std::span<const ModuleDef> modules();

// Exact, case-sensitive: "boq" is a window key, "BOQ" and "boq " are not.
bool is_window_key(std::string_view key);

// The stage number of a window key, 0 for an unknown key.
std::uint8_t stage_of(std::string_view key);

// {"stages": [...], "modules": [...]} with keys in the catalogue's order.
Json module_catalogue_json();

// Access to one window: none < read < write.
enum class Access : std::uint8_t { None = 0, Read = 1, Write = 2 };

struct WindowGrant {
  std::string_view role;  // a system role's key
  Access access;          // read or write
};

// The access a window carries for the system roles (ModuleDef::granted), in
// its order; empty, with `problem` set, when a word is not "role:read" or
// "role:write".
std::vector<WindowGrant> window_grants(const ModuleDef& window, std::string* problem = nullptr);

inline constexpr EnumTexts<Access, 3> kAccessTexts{
    "Access", {{{Access::None, "none"}, {Access::Read, "read"}, {Access::Write, "write"}}}};
std::string_view access_text(Access access);
// Only the exact texts "none", "read", "write".
std::optional<Access> parse_access(std::string_view text);
// Stored texts: 'read' and 'write'; anything else counts as none.
Access access_from_stored(std::string_view text);

template <>
struct Describe<StageDef> {
  static constexpr std::string_view path = "auth::modules::StageDef";
  static constexpr auto fields = std::tuple{Field{"no", &StageDef::no}, Field{"title", &StageDef::title}};
};
template <>
struct Describe<ModuleDef> {
  static constexpr std::string_view path = "auth::modules::ModuleDef";
  static constexpr auto fields = std::tuple{
      Field{"key", &ModuleDef::key},
      Field{"title", &ModuleDef::title},
      Field{"stage", &ModuleDef::stage},
      Field{"alias", &ModuleDef::alias},
      Field{"available", &ModuleDef::available, {.doc = " Built in this version; others show as \"in a later update\"."}},
      Field{"needsProject", &ModuleDef::needs_project, {.doc = " Needs an open project."}}};
  // Given to the workspace's roles when it opens; never sent to the page.
  static constexpr auto other_members = std::tuple{&ModuleDef::granted};
};

}  // namespace kv
