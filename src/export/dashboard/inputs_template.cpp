/*
 * Builds a workbook that can be filled in and uploaded again. The list from input_types drives
 * everything: each type becomes a sheet, its fields become the columns in order, and the rows at
 * the same index fill the lines below the header. A sheet of instructions is added last, and the
 * file is saved once everything has been written.
 */
#include "export/dashboard/inputs_template.hpp"

#include <string>
#include <xlsxwriter.h>

namespace kv::dash {

namespace {

using xlsx::check;

// One entry per row of the instructions sheet. The text describes how the upload reads and matches
// values, so it has to change together with that behaviour.
constexpr const char* kHowToFill[] = {
    "How to fill",
    "",
    "Keep the sheet names and the header row. Columns can be in any order; headers are matched by their label.",
    "Dates: Excel dates, yyyy-mm-dd or dd/mm/yyyy.",
    "Likelihood % of anticipated variations: 60, 60% or 0.6 all mean 60 %.",
    "Lists \u2014 Likelihood / Severity: High, Medium, Low. EW status: Open, Mitigated, Closed. AV status: "
    "Anticipated, Notified, To be submitted, Submitted as VO. Concern status: Open, In progress, Resolved. Remark "
    "category: Executive, Commercial, Programme, Payment, Quality & safety, Other.",
    "Uploading again updates rows instead of duplicating them: early warnings and anticipated variations match on "
    "Ref. (or Title when there is no Ref.), areas of concern on Area, remarks on Date + Remark, other information "
    "on Date + Subject.",
};

// Kinds stored as numeric cells; other kinds are written as cleaned text.
bool is_number_kind(Kind kind) { return kind == Kind::Money || kind == Kind::Pct || kind == Kind::Int; }

}  // namespace

xlsx::WriteResult<> write_inputs_template(const std::vector<std::vector<InputRow>>& rows,
                                          const std::filesystem::path& path) {
  auto book = xlsx::Workbook::create(path);
  if (!book) return tl::unexpected(book.error());
  const xlsx::WorkbookStyles styles = xlsx::workbook_styles(*book);
  const auto& types = input_types();
  for (std::size_t t = 0; t < types.size(); ++t) {
    const InputType& type = types[t];
    auto sheet = book->add_sheet(type.label);
    if (!sheet) return tl::unexpected(sheet.error());
    lxw_worksheet* ws = *sheet;
    for (std::size_t c = 0; c < type.fields.size(); ++c) {
      const InputField& f = type.fields[c];
      const auto col = static_cast<lxw_col_t>(c);
      // The header sits in the very first row with no title above it, and its text is the field's
      // label unchanged, because the upload matches columns by it.
      KV_WRITE(check(worksheet_write_string(ws, 0, col, std::string(f.label).c_str(), styles.header)));
      KV_WRITE(check(worksheet_set_column(ws, col, col, f.kind == Kind::Long ? 40 : 16, nullptr)));
    }
    lxw_row_t r = 1;
    // Needs an entry for each input type, an empty one where there are no rows; at throws if the
    // vector is shorter.
    for (const InputRow& row : rows.at(t)) {
      for (std::size_t c = 0; c < type.fields.size(); ++c) {
        const InputField& f = type.fields[c];
        auto it = row.values.find(std::string(f.key));
        // A missing or empty value leaves the cell blank, so an unset number does not turn into 0.
        if (it == row.values.end() || it->second.empty()) continue;
        const auto col = static_cast<lxw_col_t>(c);
        if (is_number_kind(f.kind)) {
          KV_WRITE(check(worksheet_write_number(ws, r, col, parse_decimal(it->second).value_or(Decimal()).to_double(), nullptr)));
        } else {
          KV_WRITE(check(worksheet_write_string(ws, r, col, xlsx::clean_text(it->second).c_str(), nullptr)));
        }
      }
      ++r;
    }
  }
  auto how = book->add_sheet("How to fill");
  if (!how) return tl::unexpected(how.error());
  KV_WRITE(check(worksheet_set_column(*how, 0, 0, 120, nullptr)));
  lxw_row_t r = 0;
  for (const char* line : kHowToFill) {
    // An empty entry writes no cell, but r still advances, which gives a blank row.
    if (*line) KV_WRITE(check(worksheet_write_string(*how, r, 0, line, nullptr)));
    ++r;
  }
  return book->save();
}

}  // namespace kv::dash
