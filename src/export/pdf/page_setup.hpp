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

// {paper, orientation, marginMm, company, header, footer, logo (null when none), lang}.
Json page_setup_json(const PageSetup& setup);

// Reads a page setup: every key but `logo` present, texts as strings, a
// present `logo` a string or null, `marginMm` an integer within 32 bits;
// unknown keys ignored. The first problem is answered in the decoder's words.
tl::expected<PageSetup, std::string> page_setup_from_json(const Json& value);

// The stored text as a page setup; none when it is not JSON, repeats a key,
// has text after the value or is no page setup by the rules above.
std::optional<PageSetup> read_stored_page_setup(std::string_view text);

// The user's setup: the default without a stored one or when the stored text
// does not read; other database failures through map_db_error.
Result<PageSetup> load_page_setup(Connection& conn, std::int32_t user_id);

// Stores the setup as compact JSON for the user, replacing the one before.
Result<void> store_page_setup(Connection& conn, std::int32_t user_id, const PageSetup& setup);

}  // namespace kv
