#pragma once
// A user's page setup for PDF reports: paper, orientation, margin, the texts
// of the running header and footer and an optional logo. Stored per user as
// the setting "pageSetup"; read with defaults when the user has none.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

struct PageSetup {
  std::string paper = "a4";             // "a4", "a3" or "us-letter" once saved
  std::string orientation = "auto";     // "auto", "portrait" or "landscape"
  std::int32_t margin_mm = 15;          // any value; the renderer clamps it
  std::string company;
  std::string header;                   // empty: the report's title
  std::string footer;
  std::optional<std::string> logo;      // path of an image file
  std::string lang = "en";              // carried only; exports set the report's
  bool operator==(const PageSetup&) const = default;
};

// Read with every key but `logo` present, texts as strings, a present `logo` a
// string or null, `marginMm` an integer within 32 bits; unknown keys ignored.
// A saved setup holds one of the papers and orientations; save_page_setup refuses others.
template <>
struct Describe<PageSetup> {
  using T = PageSetup;
  static constexpr std::string_view path = "export::pdf::PageSetup";
  static constexpr auto fields = std::tuple{
      Field{"paper", &T::paper, {.doc = " a4 | a3 | us-letter"}},
      Field{"orientation", &T::orientation, {.doc = " auto (from the report) | portrait | landscape"}},
      Field{"marginMm", &T::margin_mm},
      Field{"company", &T::company, {.label = "Company name"}},
      Field{"header", &T::header, {.label = "Header text"}},
      Field{"footer", &T::footer, {.label = "Footer text"}},
      Field{"logo", &T::logo, {.optional = true, .doc = " A PNG / JPG / SVG file printed in the header."}},
      Field{"lang", &T::lang, {.doc = " en | ar"}}};
};

// The stored text as a page setup; none when it is not JSON, repeats a key,
// has text after the value or is no page setup by the rules above.
std::optional<PageSetup> read_stored_page_setup(std::string_view text);

// The user's setup: the default without a stored one or when the stored text
// does not read; other database failures through map_db_error.
Result<PageSetup> load_page_setup(Connection& conn, std::int32_t user_id);

// Stores the setup as compact JSON for the user, replacing the one before.
Result<void> store_page_setup(Connection& conn, std::int32_t user_id, const PageSetup& setup);

}  // namespace kv
