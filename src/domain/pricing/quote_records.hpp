#pragma once
// Quote packages as the command interface shows them (amounts as text) and as
// the database stores them (scaled integers), before the comparison is run.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
