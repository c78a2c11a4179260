#include "export/boq_workbook.hpp"

#include <xlsxwriter.h>

#include <fmt/format.h>

#include "domain/web_address.hpp"

namespace kv {

namespace {

using xlsx::check;

using xlsx::WriteError;
using xlsx::WriteResult;

constexpr std::size_t kMaxFunctionArgs = 255;
constexpr std::size_t kMaxFormulaChars = 8000;
constexpr int kMaxLevel = 31;

constexpr std::uint32_t kColRef = 0, kColDescription = 1, kColUnit = 2, kColQty = 3, kColRate = 4,
                        kColAmount = 5, kColRemarks = 6, kColLevel = 7, kColKey = 8;

struct OwnFormats {
  lxw_format* wrapped = nullptr;
  lxw_format* indented = nullptr;
  lxw_format* bold_label = nullptr;
};

struct BillTotalRef {
  std::string reference;  // 'Bill 1 Works'!F14
  Decimal amount;
};

std::string quoted_sheet(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

Decimal money(const Decimal& value) {
  auto scaled = value.rescale(2);
  return scaled ? *scaled : value;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

// SUM over the arguments, nested so that no call has more than 255 of them.
std::string nested_sum(std::vector<std::string> args) {
  while (args.size() > kMaxFunctionArgs) {
    std::vector<std::string> grouped;
    for (std::size_t i = 0; i < args.size(); i += kMaxFunctionArgs) {
      std::vector<std::string> chunk(args.begin() + i, args.begin() + std::min(args.size(), i + kMaxFunctionArgs));
      grouped.push_back("SUM(" + join(chunk) + ")");
    }
    args = std::move(grouped);
  }
  return "SUM(" + join(args) + ")";
}

WriteResult<BillTotalRef> write_bill_sheet(xlsx::Workbook& workbook, const xlsx::WorkbookStyles& styles,
                                           const OwnFormats& own, const std::string& sheet_name,
                                           const boq::BillRow& bill, const std::vector<const boq::ItemRow*>& items,
                                           std::string_view title, const ItemKeys* keys) {
  lxw_worksheet* ws = nullptr;
  {
    auto added = workbook.add_named_sheet(sheet_name);
    if (!added) return tl::unexpected(added.error());
    ws = *added;
  }
  std::vector<std::string> headers = {"BOQ ID", "Description", "Unit", "Qty", "Rate", "Amount", "Remarks", "Level"};
  if (keys) headers.emplace_back("Korvata item key (do not edit)");
  auto begun = xlsx::begin_sheet(ws, styles, fmt::format("{} — Bill {} {}", title, bill.no, bill.name), headers);
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);

  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> children;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k]->parent_id) children[*items[k]->parent_id].push_back(std::uint32_t(k + 2));
  }
  std::unordered_map<std::int32_t, const boq::ItemRow*> by_id;
  by_id.reserve(items.size());
  for (const auto* item : items) by_id[item->id] = item;

  // Reused by every row: the cleaned texts and the amount formula.
  std::string description, remarks, formula;
  const std::string qty_col = xlsx::column_letters(kColQty), rate_col = xlsx::column_letters(kColRate);

  for (std::size_t k = 0; k < items.size(); ++k) {
    const boq::ItemRow& item = *items[k];
    auto row = std::uint32_t(k + 2);
    int level = 0;
    for (const boq::ItemRow* at = &item; at->parent_id && level < kMaxLevel;) {
      ++level;
      auto parent = by_id.find(*at->parent_id);
      if (parent == by_id.end()) break;
      at = parent->second;
    }
    KV_WRITE(xlsx::write_text_cell(sheet, row, kColRef, item.reference));
    xlsx::clean_text_into(description, item.description);
    if (!description.empty()) {
      KV_WRITE(check(worksheet_write_string(ws, row, kColDescription, description.c_str(),
                                            level == 0 ? own.wrapped : own.indented)));
    }
    KV_WRITE(xlsx::write_text_cell(sheet, row, kColUnit, item.unit));
    if (!item.is_summary) {
      KV_WRITE(xlsx::write_number_cell(sheet, row, kColQty, Decimal::from_s(item.qty_s).normalized(), styles.quantity));
      KV_WRITE(xlsx::write_number_cell(sheet, row, kColRate, Decimal::from_s(item.rate_s).normalized(), styles.money));
      formula.clear();
      fmt::format_to(std::back_inserter(formula), "ROUND({0}{2}*{1}{2},2)", qty_col, rate_col,
                     std::uint64_t(row) + 1);
      KV_WRITE(xlsx::write_formula_cell(sheet, row, kColAmount, formula, money(item.amount), styles.money));
    } else {
      auto found = children.find(item.id);
      std::vector<std::uint32_t> none;
      KV_WRITE(xlsx::write_formula_cell(sheet, row, kColAmount,
                                        children_sum_formula(found == children.end() ? none : found->second),
                                        money(item.amount), styles.money_total));
    }
    xlsx::clean_text_into(remarks, item.remarks);
    if (auto address = boq::remarks_web_address(remarks)) {
      KV_WRITE(check(worksheet_write_url_opt(ws, row, kColRemarks, address->c_str(), own.wrapped, remarks.c_str(),
                                             nullptr)));
    } else {
      KV_WRITE(xlsx::write_text_cell(sheet, row, kColRemarks, remarks));
    }
    KV_WRITE(xlsx::write_number_cell(sheet, row, kColLevel, Decimal(level), styles.text));
    if (keys) {
      auto key = keys->find(item.id);
      KV_WRITE(xlsx::write_text_cell(sheet, row, kColKey,
                                     key == keys->end() ? std::string_view() : std::string_view(key->second)));
    }
  }

  auto n = std::uint32_t(items.size());
  std::uint32_t total_row = n + 3;
  std::string label = xlsx::clean_text(fmt::format("Total Bill {}", bill.no));
  KV_WRITE(check(worksheet_write_string(ws, total_row, kColDescription, label.c_str(), own.bold_label)));
  std::string total_formula =
      n == 0 ? std::string("0")
             : fmt::format("SUMIF({}:{},0,{}:{})", xlsx::cell_ref(2, kColLevel), xlsx::cell_ref(n + 1, kColLevel),
                           xlsx::cell_ref(2, kColAmount), xlsx::cell_ref(n + 1, kColAmount));
  KV_WRITE(xlsx::write_formula_cell(sheet, total_row, kColAmount, total_formula, money(bill.amount),
                                    styles.money_total));

  auto fitted = [&](std::uint32_t col) {
    return col < sheet.widths.size() ? std::min(sheet.widths[col], xlsx::kMaxColumnWidth) : xlsx::kMinColumnWidth;
  };
  double level_width = fitted(kColLevel), key_width = fitted(kColKey);
  xlsx::finish_sheet(std::move(sheet));
  lxw_row_col_options hidden = {1, 0, 0};
  KV_WRITE(check(worksheet_set_column(ws, kColDescription, kColDescription, 60, nullptr)));
  KV_WRITE(check(worksheet_set_column(ws, kColRemarks, kColRemarks, 40, nullptr)));
  KV_WRITE(check(worksheet_set_column_opt(ws, kColLevel, kColLevel, level_width, nullptr, &hidden)));
  if (keys) KV_WRITE(check(worksheet_set_column_opt(ws, kColKey, kColKey, key_width, nullptr, &hidden)));
  return BillTotalRef{quoted_sheet(sheet_name) + "!" + xlsx::cell_ref(total_row, kColAmount), money(bill.amount)};
}

WriteResult<> write_summary_sheet(xlsx::Workbook& workbook, const xlsx::WorkbookStyles& styles, const OwnFormats& own,
                                  const std::string& sheet_name, const boq::BoqView& view,
                                  const std::vector<BillTotalRef>& totals, std::string_view title) {
  lxw_worksheet* ws = nullptr;
  {
    auto added = workbook.add_named_sheet(sheet_name);
    if (!added) return tl::unexpected(added.error());
    ws = *added;
  }
  auto begun = xlsx::begin_sheet(ws, styles, fmt::format("{} — BOQ summary", title),
                                 {"Bill", "Description", "Amount", "% of total"});
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);

  auto grand = view.totals.original.checked_add(view.totals.variations);
  Decimal g = grand ? money(*grand) : Decimal(0);
  auto b = std::uint32_t(view.bills.size());
  std::string grand_cell = xlsx::cell_ref(b + 2, 2);
  bool zero_total = g.round_dp(2).is_zero();
  for (std::uint32_t i = 0; i < b; ++i) {
    const boq::BillRow& bill = view.bills[i];
    std::uint32_t row = i + 2;
    KV_WRITE(xlsx::write_text_cell(sheet, row, 0, bill.no));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 1, bill.name));
    KV_WRITE(xlsx::write_formula_cell(sheet, row, 2, "=" + totals[i].reference, totals[i].amount, styles.money));
    Decimal share;
    if (!zero_total) {
      auto q = totals[i].amount.checked_div(g);
      share = q ? *q : Decimal(0);
    }
    KV_WRITE(xlsx::write_formula_cell(
        sheet, row, 3, fmt::format("IF(ROUND({0},2)=0,0,{1}/{0})", grand_cell, xlsx::cell_ref(row, 2)), share,
        styles.percent));
  }
  KV_WRITE(check(worksheet_write_string(ws, b + 2, 1, "Total", own.bold_label)));
  std::string sum = b == 0 ? std::string("0")
                           : fmt::format("SUM({}:{})", xlsx::cell_ref(2, 2), xlsx::cell_ref(b + 1, 2));
  KV_WRITE(xlsx::write_formula_cell(sheet, b + 2, 2, sum, g, styles.money_total));
  xlsx::finish_sheet(std::move(sheet));
  worksheet_activate(ws);
  return {};
}

}  // namespace

std::string children_sum_formula(const std::vector<std::uint32_t>& rows) {
  if (rows.empty()) return "0";
  std::vector<std::string> cells;
  cells.reserve(rows.size());
  std::size_t length = 5;
  for (std::uint32_t r : rows) {
    cells.push_back(xlsx::cell_ref(r, kColAmount));
    length += cells.back().size() + 1;
  }
  if (cells.size() <= kMaxFunctionArgs && length <= kMaxFormulaChars) return "SUM(" + join(cells) + ")";
  // Too long for Excel as single cells: consecutive rows become ranges.
  std::vector<std::string> ranges;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    ranges.push_back(j == i ? xlsx::cell_ref(rows[i], kColAmount)
                            : xlsx::cell_ref(rows[i], kColAmount) + ":" + xlsx::cell_ref(rows[j], kColAmount));
    i = j + 1;
  }
  return nested_sum(std::move(ranges));
}

xlsx::WriteResult<> export_boq_workbook(const boq::BoqView& view, std::string_view project_title,
                                        const std::filesystem::path& path, const ItemKeys* keys) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  OwnFormats own;
  own.wrapped = workbook.base_format();
  format_set_align(own.wrapped, LXW_ALIGN_VERTICAL_TOP);
  format_set_text_wrap(own.wrapped);
  own.indented = workbook.base_format();
  format_set_align(own.indented, LXW_ALIGN_VERTICAL_TOP);
  format_set_text_wrap(own.indented);
  format_set_indent(own.indented, 1);
  own.bold_label = workbook.base_format();
  format_set_bold(own.bold_label);

  std::string summary_name = xlsx::unique_sheet_name("Summary", workbook.used_names());
  std::vector<std::string> bill_names;
  for (const auto& bill : view.bills) {
    bill_names.push_back(xlsx::unique_sheet_name(fmt::format("Bill {} {}", bill.no, bill.name), workbook.used_names()));
  }
  std::unordered_map<std::int32_t, std::vector<const boq::ItemRow*>> items_of;
  for (const auto& item : view.items) items_of[item.bill_id].push_back(&item);

  std::vector<BillTotalRef> totals;
  for (std::size_t i = 0; i < view.bills.size(); ++i) {
    const auto& bill = view.bills[i];
    static const std::vector<const boq::ItemRow*> kNone;
    auto found = items_of.find(bill.id);
    auto total = write_bill_sheet(workbook, styles, own, bill_names[i], bill,
                                  found == items_of.end() ? kNone : found->second, project_title, keys);
    if (!total) return tl::unexpected(total.error());
    totals.push_back(std::move(*total));
  }
  KV_WRITE(write_summary_sheet(workbook, styles, own, summary_name, view, totals, project_title));
  return workbook.save();
}

}  // namespace kv
