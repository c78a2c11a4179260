#pragma once
// The rows and bills of a BOQ import before it is applied: what the workbook
// and PDF readers produce, what the user checks in the preview, and what the
// rows append path (paste) writes. The wire form is commands/boq_import_wire.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv::boq {

// One row to append as a BOQ item. `bill_no` names its bill (none or blank:
// the caller's default bill); quantity and rate are decimal texts as typed
// (thousands separators allowed, blank = 0).
struct ImportRow {
  std::optional<std::string> bill_no;
  std::string reference;  // travels under the key "ref"
  std::string description;
  std::string unit;
  std::string qty;
  std::string rate;
  std::string remarks;
  bool is_sub_item = false;  // under the closest previous summary row of its bill
  bool is_summary = false;   // a heading whose amount is the sum of its sub-items
  bool operator==(const ImportRow&) const = default;
};

// One bill of a preview with its reconciliation: Σ round(qty × rate, 2) of its
// rows and the total of the source's amount figures, both 2-place texts.
struct ImportBill {
  std::string no;
  std::string name;
  std::int64_t items = 0;  // a 32-bit count on the wire
  std::string computed;
  std::string stated;
  bool operator==(const ImportBill&) const = default;
};

// Something the reader noticed. Severity "info" or "warning" (workbooks),
// "warn" or "bad" (PDF).
struct ImportFinding {
  std::string severity;
  std::string area;
  std::string text;
  std::string fix;
  bool operator==(const ImportFinding&) const = default;
};

struct ImportPreview {
  std::vector<ImportRow> rows;
  std::vector<ImportBill> bills;
  std::vector<ImportFinding> findings;
};

}  // namespace kv::boq

namespace kv::boq {

// One keyed row of an edited BOQ workbook. A field is absent when the sheet
// has no column of its kind: that field of the item is left as it is.
struct UpdateRow {
  std::string key;
  std::optional<std::string> reference;
  std::optional<std::string> description;
  std::optional<std::string> unit;
  std::optional<std::string> qty;  // commas removed
  std::optional<std::string> rate;
  std::optional<std::string> remarks;
  bool operator==(const UpdateRow&) const = default;
};

// A quantity or rate of an imported row as it will be stored: read like a
// typed number (commas dropped, blank or unreadable = 0) and rounded to 4
// places, ties away from zero; `rounded` when places were lost on the way.
struct StoredNumber {
  Decimal value;
  bool rounded = false;
};
StoredNumber stored_number(std::string_view text);

// round(qty × rate, 2) of the stored quantity and rate, so that a preview adds
// up to what the imported items will; 0 when the product leaves the range.
Decimal stored_line_amount(std::string_view qty, std::string_view rate);

// The info finding "{n} quantities or rates had more than 4 decimal places
// and were rounded to 4." ("1 quantity or rate had ... and was rounded") over
// all rows' quantities and rates; none when no value is rounded.
std::optional<ImportFinding> rounding_finding(const std::vector<ImportRow>& rows);
// The same of n rounded values, counted by rounded_figures (over rows read in
// parts, the sum of the parts' counts).
std::optional<ImportFinding> rounding_finding(std::size_t n);
// The rows' quantities and rates with more than 4 decimal places.
std::size_t rounded_figures(const std::vector<ImportRow>& rows);

// The warning that a sheet's rows hold no quantity (its columns were most
// likely misread): the sheet's bill is not ticked for import at first.
ImportFinding no_quantities_finding(const std::string& sheet);

// The preview as the BOQ import takes it untouched: without the bills that
// start unticked (their sheet has the no-quantities finding; a bill's name is
// its sheet's) and without the rows whose every previewed bill of their
// number is one of them (numbers compared trimmed, in upper case).
ImportPreview ticked_at_first(ImportPreview preview);

// An amount in a finding's sentence: two places, ties away from zero, with
// thousands commas ("277,137,222.38").
std::string finding_money(const Decimal& value);

// A bill's item count: read as an i32, written as a u32 (clamped) (its
// writing is commands/boq/import_wire.hpp's).
struct ImportItemCount {
  static constexpr std::string_view notation = "i32";
};

}  // namespace kv::boq

namespace kv {

// Rows and bills written keep the BOQ's own limits and messages ("Row 3: Unit is too long ...").
template <>
struct Describe<boq::ImportRow> {
  using R = boq::ImportRow;
  static constexpr std::string_view path = "repo::boq::ImportRow";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{
      Field{"billNo", &R::bill_no, {.label = kOwnLengthRule}},
      Field{"ref", &R::reference, {.label = kOwnLengthRule}},
      Field{"description", &R::description, {.label = kOwnLengthRule}},
      Field{"unit", &R::unit, {.label = kOwnLengthRule}},
      Field{"qty", &R::qty},
      Field{"rate", &R::rate},
      Field{"remarks", &R::remarks, {.label = kOwnLengthRule}},
      Field{"isSubItem", &R::is_sub_item, {.doc = " Sub-item of the closest previous row with `is_summary`."}},
      Field{"isSummary", &R::is_summary}};
};

template <>
struct Describe<boq::ImportBill> {
  using R = boq::ImportBill;
  static constexpr std::string_view path = "import::boq_excel::ImportBill";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{
      Field{"no", &R::no, {.label = kOwnLengthRule}},
      Field{"name", &R::name, {.label = kOwnLengthRule}},
      Field{"items", &R::items, {}, boq::ImportItemCount{}},
      Field{"computed",
            &R::computed,
            {.doc = " Σ qty × rate of the imported rows (2 dp) and the amount column total, for reconciliation."}},
      Field{"stated", &R::stated}};
};

template <>
struct Describe<boq::ImportFinding> {
  using R = boq::ImportFinding;
  static constexpr std::string_view path = "import::boq_excel::ImportFinding";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{Field{"severity", &R::severity}, Field{"area", &R::area},
                                            Field{"text", &R::text}, Field{"fix", &R::fix}};
};

template <>
struct Describe<boq::ImportPreview> {
  using R = boq::ImportPreview;
  static constexpr std::string_view path = "import::boq_excel::ImportPreview";
  static constexpr bool positional = true;
  static constexpr auto fields =
      std::tuple{Field{"rows", &R::rows}, Field{"bills", &R::bills}, Field{"findings", &R::findings}};
};

}  // namespace kv
