/*
 * Turns a list of variations into a two-sheet workbook. export_vo_workbook adds both sheets first,
 * then write_lines fills the lines sheet and returns one Block per variation, from which
 * write_register builds its sum formulas. Blocks and variations are paired by index, so both
 * writers must walk the same vector in the same order. Row counters are zero-based, as
 * libxlsxwriter takes them, while Block and absolute use Excel's one-based numbers. A failed write
 * returns before save is reached.
 */
#include "export/change/vo_workbook.hpp"
#include "domain/status_labels.hpp"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <array>

namespace kv {

namespace {

using xlsx::WriteResult;

// The statuses that get a total under the register, in this order; a variation with another status
// is listed but counted in no total.
constexpr std::array<std::string_view, 4> kTotalStatuses = {"approved", "pending", "draft", "rejected"};

// What a line contributes to its variation: the type label shown, a quantity that carries the
// sign, and the rate to multiply it by.
struct LineFigures {
  std::string_view type;
  Decimal qty;
  Decimal rate;
};

// Maps a line's mode to figures whose product is its effect on the contract. An omission of 5 at
// an original rate of 80 gives -5 × 80 = -400, and abs keeps it negative whichever sign was
// stored. A rate change of 10 units from 100 to 120 gives 10 × 20 = 200. Any other mode counts as
// an addition.
LineFigures line_figures(const change::VoLineRow& line) {
  Decimal qty = xlsx::decimal_or_zero(line.qty);
  Decimal rate = xlsx::decimal_or_zero(line.rate);
  std::optional<Decimal> original;
  if (line.original_rate) original = xlsx::decimal_or_zero(*line.original_rate);
  if (line.mode == "omit") return {"Omit", -qty.abs(), original.value_or(rate)};
  if (line.mode == "rate") return {"Rate change", qty, rate - original.value_or(Decimal())};
  return {"Add", qty, rate};
}

// Takes Excel's one-based row, so absolute("H", 3) is "$H$3"; xlsx::cell_ref takes a zero-based
// one.
std::string absolute(std::string_view column, std::uint32_t excel_row) {
  return fmt::format("${}${}", column, excel_row);
}

WriteResult<lxw_worksheet*> add_sheet(xlsx::Workbook& workbook, std::string_view name) {
  return workbook.add_sheet(name);
}

// The line rows (Excel numbers, first and last) of each variation; first > last for none.
struct Block {
  // Starts above last, so a default Block already reads as empty except that both are zero;
  // write_lines sets real bounds for each variation.
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// Writes the lines of all variations one after another without gaps, so a variation's lines form
// one unbroken range that a plain SUM can cover.
WriteResult<std::vector<Block>> write_lines(lxw_worksheet* ws, const xlsx::WorkbookStyles& styles,
                                            const std::vector<change::VariationDetail>& variations,
                                            std::string_view title) {
  auto begun = xlsx::begin_sheet(ws, styles, fmt::format("{} — variation lines", title),
                                 {"VO ref.", "Type", "BOQ item", "Description", "Unit", "Qty", "Rate", "Amount"});
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);
  std::vector<Block> blocks;
  std::uint32_t row = 2;
  for (const change::VariationDetail& v : variations) {
    // The zero-based row plus one is the Excel number of the next line. With two lines from row 2,
    // the block becomes 3 to 4; a following variation without lines gets 5 to 4, which
    // write_register reads as none.
    Block block{row + 1, row};
    for (const change::VoLineRow& line : v.lines) {
      LineFigures f = line_figures(line);
      auto product = f.qty.checked_mul(f.rate);
      // Rounded to two places like the ROUND formula below; a product that overflows is cached as
      // zero.
      Decimal amount = product ? product->round_dp(2) : Decimal();
      KV_WRITE(xlsx::write_text_cell(sheet, row, 0, v.row.reference));
      KV_WRITE(xlsx::write_text_cell(sheet, row, 1, f.type));
      KV_WRITE(xlsx::write_text_cell(sheet, row, 2, line.item_ref.value_or("")));
      KV_WRITE(xlsx::write_text_cell(sheet, row, 3, line.description));
      KV_WRITE(xlsx::write_text_cell(sheet, row, 4, line.unit));
      KV_WRITE(xlsx::write_number_cell(sheet, row, 5, f.qty, styles.quantity));
      KV_WRITE(xlsx::write_number_cell(sheet, row, 6, f.rate, styles.money));
      KV_WRITE(xlsx::write_formula_cell(
          sheet, row, 7, fmt::format("ROUND({}*{},2)", xlsx::cell_ref(row, 5), xlsx::cell_ref(row, 6)), amount,
          styles.money));
      ++row;
    }
    block.last = row;
    blocks.push_back(block);
  }
  xlsx::finish_sheet(std::move(sheet));
  return blocks;
}

WriteResult<> write_register(lxw_worksheet* ws, const xlsx::WorkbookStyles& styles,
                             const std::vector<change::VariationDetail>& variations, const std::vector<Block>& blocks,
                             std::string_view title) {
  auto begun = xlsx::begin_sheet(ws, styles, fmt::format("{} — variation register", title),
                                 {"VO ref.", "Title", "Reason", "Date", "Status", "Integration", "Approved",
                                  "Age (days)", "Lines", "Amount"});
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);
  std::uint32_t row = 2;
  for (std::size_t i = 0; i < variations.size(); ++i, ++row) {
    const change::VariationRow& v = variations[i].row;
    KV_WRITE(xlsx::write_text_cell(sheet, row, 0, v.reference));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 1, v.title));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 2, v.reason));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 3, v.date));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 4, status_label(StatusKind::Variation, v.status)));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 5, v.integration == "same" ? "Same bill" : "Separate VO bill"));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 6, v.approved_date.value_or("")));
    // Without an age the cell stays blank, so it is not mistaken for zero days.
    if (v.age_days) KV_WRITE(xlsx::write_number_cell(sheet, row, 7, Decimal(*v.age_days), styles.text));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 8, Decimal(v.lines), styles.text));
    // Each variation sums its own block of line rows: a match by reference
    // would read wildcards and ignore case, mixing the lines of VO-1 and vo-1.
    const Block& block = blocks[i];
    // The sheet name and column H are spelled out here, so they must follow the name given in
    // export_vo_workbook and the Amount column of write_lines.
    std::string formula = block.first > block.last
                              ? std::string("0")
                              : fmt::format("ROUND(SUM('VO lines'!{}:{}),2)", absolute("H", block.first),
                                            absolute("H", block.last));
    KV_WRITE(xlsx::write_formula_cell(sheet, row, 9, formula, xlsx::decimal_or_zero(v.amount), styles.money));
  }
  // After the loop the zero-based row equals the Excel number of the last variation: two
  // variations fill Excel rows 3 and 4 and leave row at 4. With none, row is 2 and the minimum of
  // 3 keeps the ranges below from running backwards.
  const std::uint32_t last = std::max<std::uint32_t>(row, 3);  // Excel row of the last variation, at least 3
  // Leaves one blank row before the totals, which also keeps them outside the ranges they sum.
  row += 1;
  for (std::string_view status : kTotalStatuses) {
    Decimal sum;
    for (const change::VariationDetail& v : variations) {
      if (v.row.status == status) sum = sum + xlsx::decimal_or_zero(v.row.amount);
    }
    KV_WRITE(xlsx::write_text_cell(sheet, row, 8, fmt::format("Total {}", status)));
    // SUMIF compares the labels shown in column E, so the criterion must come from the same
    // status_label call as those cells, while the cached sum matches the raw status.
    KV_WRITE(xlsx::write_formula_cell(sheet, row, 9,
                                      fmt::format("SUMIF({}:{},\"{}\",{}:{})", absolute("E", 3), absolute("E", last),
                                                  status_label(StatusKind::Variation, status), absolute("J", 3),
                                                  absolute("J", last)),
                                      sum.round_dp(2), styles.money_total));
    ++row;
  }
  xlsx::finish_sheet(std::move(sheet));
  return {};
}

}  // namespace

xlsx::WriteResult<> export_vo_workbook(const std::vector<change::VariationDetail>& variations,
                                       std::string_view project_title, const std::filesystem::path& path) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  // The register comes first, so the workbook opens on it; its amounts are
  // formulas over the lines sheet, which is written first.
  auto register_sheet = add_sheet(workbook, "VO register");
  if (!register_sheet) return tl::unexpected(register_sheet.error());
  auto lines_sheet = add_sheet(workbook, "VO lines");
  if (!lines_sheet) return tl::unexpected(lines_sheet.error());
  auto blocks = write_lines(*lines_sheet, styles, variations, project_title);
  if (!blocks) return tl::unexpected(blocks.error());
  KV_WRITE(write_register(*register_sheet, styles, variations, *blocks, project_title));
  return workbook.save();
}

}  // namespace kv
