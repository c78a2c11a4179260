#pragma once
// Uploading a filled inputs workbook: its sheets are matched to input types
// by name, their columns to fields by header, and their rows to stored rows
// by the type's match keys; each row is then counted, and written when applied.
#include "repo/record.hpp"
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/sheet_text.hpp"
#include "repo/db.hpp"

namespace kv::dash {

// One sheet of the workbook with every cell already turned into its text.
struct InputSheet {
  std::string name;
  std::vector<TextRow> rows;  // the rows of the used range that hold a text, top to bottom
};

struct UploadSummary {
  std::string kind;
  std::string label;
  std::int32_t created = 0;  // "new" on the wire
  std::int32_t updates = 0;
};

// The summaries of the types whose sheet and header row were found, in type
// order; with `apply` the rows are stored (inside the caller's transaction).
// invalid "{type label} row {n}: {message}" for a refused row;
// invalid "No sheet named after an input type ..." when no type was found.
Result<std::vector<UploadSummary>> upload_input_sheets(Connection& conn, std::int32_t project_id,
                                                       const std::vector<InputSheet>& sheets, bool apply);


}  // namespace kv::dash

namespace kv {

template <>
struct Describe<dash::UploadSummary> {
  using T = dash::UploadSummary;
  static constexpr std::string_view path = "repo::dash_inputs::UploadSummary";
  static constexpr auto fields = std::tuple{Field{"kind", &T::kind}, Field{"label", &T::label},
                                            Field{"new", &T::created}, Field{"updates", &T::updates}};
};

}  // namespace kv
