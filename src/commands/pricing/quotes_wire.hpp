#pragma once
// Quote packages, their rows and the record arguments, each described once (repo/record.hpp).
#include "repo/record.hpp"
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/pricing/quote_records.hpp"
#include "repo/pricing/quote_packages.hpp"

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

}  // namespace kv

namespace kv::pricing {

// A line as sent back: the grid's read-only figures are checked, then dropped.
QuoteLine read_quote_line(const Args& args, std::string_view key);

}  // namespace kv::pricing
