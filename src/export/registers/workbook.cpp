/*
 * Writes a register whose columns are known only at run time. The reference takes column 0, the
 * register's own columns follow in the order of their definition, and the status comes last, so
 * definition k sits in sheet column k + 1 throughout. Values arrive as text: whether one reads as
 * a number, and which column it is in, decides between a formula, a number and a text cell. The
 * formulas are found by register and column key and get their cell references from a lookup bound
 * to the current row.
 */
#include "export/registers/workbook.hpp"

#include <fmt/format.h>

#include "base/utf8_text.hpp"

namespace kv {

namespace {

using xlsx::SheetWriter;
using xlsx::WriteResult;

// Nothing is returned for text that does not read as a number; the export then writes the value as
// text.
std::optional<Decimal> decimal_value(std::string_view text) {
  auto d = parse_decimal(trim_unicode(text));
  if (!d) return std::nullopt;
  return *d;
}

// The formula of a derived column, or empty when the column has none. `cell`
// gives the A1 reference of a column key in the same row.
template <class Cell>
std::string derived_formula(const RegisterView& view, std::string_view col, Cell cell) {
  // Both keys must match, so a column with the same key in another register stays a plain value.
  std::string_view reg = view.def->key;
  if (reg == "commitments" && col == "uninvoiced") return fmt::format("{}-{}", cell("committed"), cell("invoiced"));
  if (reg == "dayworks" && col == "total") {
    // The add-on is a percentage on the sum of the three: 100 + 50 + 50 with 10 gives 220.00.
    return fmt::format("ROUND(({}+{}+{})*(1+{}/100),2)", cell("labour"), cell("plant"), cell("materials"),
                       cell("addon"));
  }
  // Holds the change alone, not the adjusted value: 10000 at a factor of 1.05 gives 500.00.
  if (reg == "priceadj" && col == "adjustment") return fmt::format("ROUND({}*({}-1),2)", cell("value"), cell("pn"));
  if (reg == "priceadj" && col == "pn") {
    // The defaults add up to 1, so ratios of 1 give a factor of 1. The first weight is a fixed
    // part and the others each multiply a ratio: with the first ratio at 1.2 and the rest at 1,
    // 0.15 + 0.42 + 0.15 + 0.35 = 1.07.
    const auto& w = view.weights ? *view.weights : std::array<std::string, 4>{"0.15", "0.35", "0.15", "0.35"};
    // A base that rounds to 0.00 counts as a ratio of 0, as the register itself computes it.
    auto ratio = [&](std::string_view current, std::string_view base) {
      return fmt::format("IF(ROUND({1},2)=0,0,{0}/{1})", cell(current), cell(base));
    };
    return fmt::format("ROUND({}+{}*{}+{}*{}+{}*{},4)", w[0], w[1], ratio("ln", "lo"), w[2], ratio("en", "eo"), w[3],
                       ratio("mn", "mo"));
  }
  if (reg == "risk" && col == "score") return fmt::format("{}*{}", cell("p"), cell("i"));
  // The probability is a percentage: an impact of 20000 at 25 gives 5000.00.
  if (reg == "risk" && col == "emv") return fmt::format("ROUND({}*{}/100,2)", cell("impact"), cell("prob"));
  return {};
}

}  // namespace

WriteResult<> export_register_workbook(const RegisterView& view, std::string_view project_title,
                                       const std::filesystem::path& path) {
  const RegisterDef& def = *view.def;
  auto book = KV_WRITE_TRY(xlsx::Workbook::create(path));
  auto styles = xlsx::workbook_styles(book);
  auto* ws = KV_WRITE_TRY(book.add_sheet(def.name));
  std::vector<std::string> headers{"Ref."};
  for (const ColDef& c : def.cols) headers.emplace_back(c.label);
  headers.emplace_back("Status");
  SheetWriter sheet = KV_WRITE_TRY(xlsx::begin_sheet(ws, styles, fmt::format("{} \u2014 {}", project_title, def.name), headers));

  // Integers, percentages and selections take the text format even where they are written as
  // number cells.
  auto format_of = [&](ColKind kind) {
    return kind == ColKind::Money ? styles.money : kind == ColKind::Number ? styles.quantity : styles.text;
  };
  const std::uint32_t status_col = static_cast<std::uint32_t>(def.cols.size()) + 1;
  std::uint32_t row = 2;
  for (const RegisterRowView& r : view.rows) {
    // Captures `row` by reference and is used before it moves on, so a formula points at cells of
    // its own row.
    auto cell = [&](std::string_view key) {
      for (std::size_t k = 0; k < def.cols.size(); ++k) {
        if (def.cols[k].key == key) return xlsx::cell_ref(row, static_cast<std::uint32_t>(k + 1));
      }
      return std::string("A1");
    };
    if (auto w = xlsx::write_text_cell(sheet, row, 0, r.ref); !w) return tl::unexpected(w.error());
    for (std::size_t k = 0; k < def.cols.size(); ++k) {
      const ColDef& c = def.cols[k];
      const auto col = static_cast<std::uint32_t>(k + 1);
      auto it = r.values.find(c.key);
      std::string_view value = it == r.values.end() ? std::string_view() : std::string_view(it->second);
      auto number = decimal_value(value);
      WriteResult<> written;
      // A derived column gets its formula only when the row already has a figure for it, since
      // that figure is the cached result; otherwise the value goes out as text.
      std::string formula = number ? derived_formula(view, c.key, cell) : std::string();
      if (!formula.empty()) {
        written = xlsx::write_formula_cell(sheet, row, col, formula, *number, format_of(c.kind));
      } else if (number && (c.kind == ColKind::Number || c.kind == ColKind::Money || c.kind == ColKind::Int ||
                            c.kind == ColKind::Pct || c.kind == ColKind::Select)) {
        written = xlsx::write_number_cell(sheet, row, col, *number, format_of(c.kind));
      } else {
        written = xlsx::write_text_cell(sheet, row, col, value);
      }
      if (!written) return written;
    }
    if (auto w = xlsx::write_text_cell(sheet, row, status_col, r.status); !w) return w;
    ++row;
  }

  const std::uint32_t last = row - 1;  // the header row when there are no rows
  // Leaves one empty row above the totals. With two rows `row` ends at 4, the sums cover sheet
  // rows 3 to 4 and the total stands in row 6. With no rows the range spans the header and an
  // empty row, and the total cell stays outside it.
  const std::uint32_t total_row = row + 1;
  if (auto w = xlsx::write_text_cell(sheet, total_row, 0, "Total"); !w) return w;
  for (std::size_t k = 0; k < def.cols.size(); ++k) {
    const ColDef& c = def.cols[k];
    if (c.kind != ColKind::Money) continue;
    const auto col = static_cast<std::uint32_t>(k + 1);
    auto it = view.totals.find(c.key);
    // A total that is missing or does not read as a number is cached as a default Decimal; the SUM
    // formula is written all the same.
    Decimal cached = it == view.totals.end() ? Decimal() : decimal_value(it->second).value_or(Decimal());
    std::string formula = fmt::format("SUM({}:{})", xlsx::cell_ref(2, col), xlsx::cell_ref(last, col));
    if (auto w = xlsx::write_formula_cell(sheet, total_row, col, formula, cached, styles.money_total); !w) return w;
  }
  xlsx::finish_sheet(std::move(sheet));
  return book.save();
}

}  // namespace kv
