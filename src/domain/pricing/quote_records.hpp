#pragma once
// Quote packages as the command interface shows them (amounts as text) and as
// the database stores them (scaled integers), before the comparison is run.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/describe.hpp"

namespace kv::pricing {

// A package header: the input of saving a package and the head of its view.
struct PackageInput {
  std::optional<std::int32_t> id;
  std::string name;
  std::string notes;
  std::string status;  // "open", "awarded" or "closed"
  std::optional<std::int32_t> recommended;
};

// A supplier of a package; discount_pct is a percentage as text ("2.5").
struct SupplierInput {
  std::optional<std::int32_t> id;
  std::string name;
  std::optional<std::int32_t> subcontractor_id;
  std::string discount_pct;
  std::string notes;
};

// A line with its row of the grid. `rates` holds one entry per supplier in
// supplier order (none = not priced); `lowest` is an index into `rates`.
struct QuoteLine {
  std::optional<std::int32_t> id;
  std::optional<std::int32_t> item_id;
  std::optional<std::string> item_ref;
  std::string description;
  std::string unit;
  std::string qty;
  std::vector<std::optional<std::string>> rates;
  std::optional<std::int32_t> lowest;
  std::optional<std::string> boq_rate;
};

// One cell of the grid to write; no rate (or a blank one) clears the cell.
struct PriceEdit {
  std::int32_t line_id = 0;
  std::int32_t supplier_id = 0;
  std::optional<std::string> rate;
};

// A supplier with its comparison totals (money texts with two places).
struct SupplierView {
  SupplierInput input;
  std::string quoted;
  std::string plugged;
  std::string normalised;
  std::int32_t plugs = 0;
  bool lowest = false;
};

struct PackageView {
  PackageInput package;
  std::vector<SupplierView> suppliers;
  std::vector<QuoteLine> lines;
};

// One package of a project's list.
struct PackageRow {
  std::int32_t id = 0;
  std::string name;
  std::string status;
  std::int32_t suppliers = 0;
  std::int32_t lines = 0;
  std::optional<std::string> lowest;
  std::optional<std::string> lowest_total;
  std::optional<std::string> recommended;
};

// --- Stored forms -------------------------------------------------------------

struct StoredSupplier {
  std::int32_t id = 0;
  std::string name;
  std::optional<std::int32_t> subcontractor_id;
  std::int64_t discount_pct_s = 0;
  std::string notes;
};

// A live line with what it shows of its BOQ item (the item's own deletion is
// not looked at; none for a free line).
struct StoredLine {
  std::int32_t id = 0;
  std::optional<std::int32_t> item_id;
  std::optional<std::string> item_ref;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::optional<std::int64_t> item_rate_s;
};

// The key of a price cell: line id and supplier id in one integer.
inline std::int64_t price_key(std::int32_t line_id, std::int32_t supplier_id) {
  return (static_cast<std::int64_t>(line_id) << 32) | static_cast<std::uint32_t>(supplier_id);
}

// Everything one package's view is built from: the header, its live suppliers
// and lines in their order, and every price row of its lines (none = NULL rate).
struct PackageData {
  PackageInput header;
  std::vector<StoredSupplier> suppliers;
  std::vector<StoredLine> lines;
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> prices;
};

}  // namespace kv::pricing

namespace kv {

template <>
struct Describe<pricing::SupplierInput> {
  using T = pricing::SupplierInput;
  static constexpr std::string_view path = "repo::pricing::SupplierInput";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"name", &T::name, {.label = "Supplier"}},
                                            Field{"subcontractorId", &T::subcontractor_id, {.optional = true}},
                                            Field{"discountPct", &T::discount_pct},
                                            Field{"notes", &T::notes, {.label = "Notes / qualifications"}}};
};

// Sent back, a line may leave out what the grid works out: itemRef, lowest,
// boqRate; the grid's read-only figures are checked, not used (read_quote_line).
template <>
struct Describe<pricing::QuoteLine> {
  using T = pricing::QuoteLine;
  static constexpr std::string_view path = "repo::pricing::QuoteLine";
  static constexpr auto fields = std::tuple{
      Field{"id", &T::id, {.optional = true}},
      Field{"itemId", &T::item_id, {.optional = true}},
      Field{"itemRef", &T::item_ref, {.optional = true}},
      Field{"description", &T::description},
      Field{"unit", &T::unit},
      Field{"qty", &T::qty},
      Field{"rates", &T::rates, {.doc = " Read-only: rates by supplier (in supplier order) and the lowest one."}},
      Field{"lowest", &T::lowest, {.optional = true}},
      Field{"boqRate", &T::boq_rate, {.optional = true}}};
};

template <>
struct Describe<pricing::SupplierView> {
  using T = pricing::SupplierView;
  static constexpr std::string_view path = "repo::pricing::SupplierView";
  static constexpr auto fields =
      std::tuple{Field{"input", &T::input},   Field{"quoted", &T::quoted}, Field{"plugged", &T::plugged},
                 Field{"normalised", &T::normalised}, Field{"plugs", &T::plugs},   Field{"lowest", &T::lowest}};
};

template <>
struct Describe<pricing::PackageView> {
  using T = pricing::PackageView;
  static constexpr std::string_view path = "repo::pricing::PackageView";
  static constexpr auto fields =
      std::tuple{Field{"package", &T::package}, Field{"suppliers", &T::suppliers}, Field{"lines", &T::lines}};
};

template <>
struct Describe<pricing::PackageRow> {
  using T = pricing::PackageRow;
  static constexpr std::string_view path = "repo::pricing::PackageRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id},       Field{"name", &T::name},     Field{"status", &T::status},
                 Field{"suppliers", &T::suppliers}, Field{"lines", &T::lines}, Field{"lowest", &T::lowest},
                 Field{"lowestTotal", &T::lowest_total}, Field{"recommended", &T::recommended}};
};

template <>
struct Describe<pricing::PriceEdit> {
  using T = pricing::PriceEdit;
  static constexpr std::string_view path = "repo::pricing::PriceEdit";
  static constexpr auto fields = std::tuple{Field{"lineId", &T::line_id}, Field{"supplierId", &T::supplier_id},
                                            Field{"rate", &T::rate, {.optional = true, .doc = " Blank = not priced."}}};
};

template <>
struct Describe<pricing::PackageInput> {
  using T = pricing::PackageInput;
  static constexpr std::string_view path = "repo::pricing::PackageInput";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"name", &T::name, {.label = "Package"}},
                                            Field{"notes", &T::notes},
                                            Field{"status", &T::status},
                                            Field{"recommended", &T::recommended, {.optional = true}}};
};

}  // namespace kv
