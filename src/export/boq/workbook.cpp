#include "export/boq/workbook.hpp"

#include <xlsxwriter.h>

#include <fmt/format.h>

#include "domain/boq/amounts.hpp"
#include "domain/boq/web_address.hpp"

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

WriteResult<> write_summary_sheet(xlsx::Workbook& workbook, const xlsx::WorkbookStyles& styles, const OwnFormats& own,
                                  const std::string& sheet_name, const std::vector<boq::BillRow>& bills,
                                  const boq::BoqTotals& contract, const std::vector<BillTotalRef>& totals,
                                  std::string_view title) {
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

  auto grand = contract.original.checked_add(contract.variations);
  Decimal g = grand ? money(*grand) : Decimal(0);
  auto b = std::uint32_t(bills.size());
  std::string grand_cell = xlsx::cell_ref(b + 2, 2);
  bool zero_total = g.round_dp(2).is_zero();
  for (std::uint32_t i = 0; i < b; ++i) {
    const boq::BillRow& bill = bills[i];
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

// One bill's sheet between its two passes: the texts and plain numbers are
// written as the items arrive (so the shared strings keep the order of the
// rows), the amounts, levels and total once the figures are known.
struct BillSheet {
  lxw_worksheet* ws = nullptr;
  xlsx::SheetWriter sheet;
  std::vector<std::int32_t> ids;  // by row, from sheet row 2
  std::vector<std::optional<std::int32_t>> parents;
  std::vector<bool> summary;
};

// Writes the workbook as the items arrive: the one writer of both the view
// and the straight read.
class BoqWorkbookWriter final : public boq::WorkbookSink {
 public:
  BoqWorkbookWriter(xlsx::Workbook& workbook, std::string_view title, bool with_keys)
      : workbook_(workbook), title_(title), with_keys_(with_keys) {
    styles_ = xlsx::workbook_styles(workbook_);
    own_.wrapped = workbook_.base_format();
    format_set_align(own_.wrapped, LXW_ALIGN_VERTICAL_TOP);
    format_set_text_wrap(own_.wrapped);
    own_.indented = workbook_.base_format();
    format_set_align(own_.indented, LXW_ALIGN_VERTICAL_TOP);
    format_set_text_wrap(own_.indented);
    format_set_indent(own_.indented, 1);
    own_.bold_label = workbook_.base_format();
    format_set_bold(own_.bold_label);
  }

  // The writer's own failure behind a failed call, if it was one.
  const std::optional<WriteError>& write_error() const { return failed_; }

  Result<void> bills(const std::vector<boq::BillRow>& bills) override {
    bills_ = &bills;
    summary_name_ = xlsx::unique_sheet_name("Summary", workbook_.used_names());
    for (const auto& bill : bills) {
      sheet_names_.push_back(
          xlsx::unique_sheet_name(fmt::format("Bill {} {}", bill.no, bill.name), workbook_.used_names()));
    }
    sheets_.resize(bills.size());
    return {};
  }

  Result<void> begin_bill(std::size_t at) override { return done(begin_sheet(at)); }
  Result<void> item(const boq::WorkbookItem& item) override { return done(write_texts(item)); }
  Result<void> end_bill(std::size_t at) override { return done(write_total_label(at)); }

  Result<void> figures(const boq::WorkbookFigures& figures) override {
    std::vector<BillTotalRef> totals;
    for (std::size_t at = 0; at < sheets_.size(); ++at) {
      auto total = finish_bill(at, figures.amounts, figures.bills[at].amount);
      if (!total) return done(tl::unexpected(total.error()));
      totals.push_back(std::move(*total));
    }
    return done(write_summary_sheet(workbook_, styles_, own_, summary_name_, figures.bills, figures.totals, totals,
                                    title_));
  }

 private:
  Result<void> done(WriteResult<> written) {
    if (written) return {};
    failed_ = written.error();
    return fail(CommandError::workbook(written.error().text));
  }

  WriteResult<> begin_sheet(std::size_t at) {
    const boq::BillRow& bill = (*bills_)[at];
    BillSheet& out = sheets_[at];
    {
      auto added = workbook_.add_named_sheet(sheet_names_[at]);
      if (!added) return tl::unexpected(added.error());
      out.ws = *added;
    }
    std::vector<std::string> headers = {"BOQ ID", "Description", "Unit", "Qty", "Rate", "Amount", "Remarks", "Level"};
    if (with_keys_) headers.emplace_back("Korvata item key (do not edit)");
    auto begun =
        xlsx::begin_sheet(out.ws, styles_, fmt::format("{} — Bill {} {}", title_, bill.no, bill.name), headers);
    if (!begun) return tl::unexpected(begun.error());
    out.sheet = std::move(*begun);
    current_ = &out;
    return {};
  }

  WriteResult<> write_texts(const boq::WorkbookItem& item) {
    BillSheet& out = *current_;
    xlsx::SheetWriter& sheet = out.sheet;
    lxw_worksheet* ws = out.ws;
    const boq::AmountInput& in = item.figures;
    auto row = std::uint32_t(out.ids.size() + 2);
    out.ids.push_back(in.id);
    out.parents.push_back(in.parent_id);
    out.summary.push_back(in.is_summary);
    KV_WRITE(xlsx::write_text_cell(sheet, row, kColRef, item.reference));
    xlsx::clean_text_into(description_, item.description);
    if (!description_.empty()) {
      // Top-level items (no parent) wrap; the others are indented as well.
      KV_WRITE(check(worksheet_write_string(ws, row, kColDescription, description_.c_str(),
                                            in.parent_id ? own_.indented : own_.wrapped)));
    }
    KV_WRITE(xlsx::write_text_cell(sheet, row, kColUnit, item.unit));
    if (!in.is_summary) {
      KV_WRITE(xlsx::write_number_cell(sheet, row, kColQty, Decimal::from_s(in.qty_s).normalized(), styles_.quantity));
      KV_WRITE(xlsx::write_number_cell(sheet, row, kColRate, Decimal::from_s(in.rate_s).normalized(), styles_.money));
    }
    xlsx::clean_text_into(remarks_, item.remarks);
    if (auto address = boq::remarks_web_address(remarks_)) {
      KV_WRITE(check(worksheet_write_url_opt(ws, row, kColRemarks, address->c_str(), own_.wrapped, remarks_.c_str(),
                                             nullptr)));
    } else {
      KV_WRITE(xlsx::write_text_cell(sheet, row, kColRemarks, remarks_));
    }
    if (with_keys_) KV_WRITE(xlsx::write_text_cell(sheet, row, kColKey, item.uuid));
    return {};
  }

  WriteResult<> write_total_label(std::size_t at) {
    BillSheet& out = sheets_[at];
    auto total_row = std::uint32_t(out.ids.size() + 3);
    std::string label = xlsx::clean_text(fmt::format("Total Bill {}", (*bills_)[at].no));
    KV_WRITE(check(worksheet_write_string(out.ws, total_row, kColDescription, label.c_str(), own_.bold_label)));
    return {};
  }

  // The amounts and levels of the bill's rows, its total and its column widths.
  WriteResult<BillTotalRef> finish_bill(std::size_t at, const boq::AmountTable& amounts, const Decimal& bill_amount) {
    BillSheet& out = sheets_[at];
    xlsx::SheetWriter& sheet = out.sheet;
    lxw_worksheet* ws = out.ws;
    const std::size_t n_rows = out.ids.size();
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> children;
    for (std::size_t k = 0; k < n_rows; ++k) {
      if (out.parents[k]) children[*out.parents[k]].push_back(std::uint32_t(k + 2));
    }
    std::unordered_map<std::int32_t, std::size_t> index;  // id -> its row of this sheet
    index.reserve(n_rows);
    for (std::size_t k = 0; k < n_rows; ++k) index[out.ids[k]] = k;
    auto amount_of = [&](std::int32_t id) {
      auto found = amounts.find(id);
      return money(found == amounts.end() ? Decimal() : found->second);
    };

    std::string formula;
    const std::string qty_col = xlsx::column_letters(kColQty), rate_col = xlsx::column_letters(kColRate);
    static const std::vector<std::uint32_t> kNoChildren;
    for (std::size_t k = 0; k < n_rows; ++k) {
      auto row = std::uint32_t(k + 2);
      if (!out.summary[k]) {
        formula.clear();
        fmt::format_to(std::back_inserter(formula), "ROUND({0}{2}*{1}{2},2)", qty_col, rate_col,
                       std::uint64_t(row) + 1);
        KV_WRITE(xlsx::write_formula_cell(sheet, row, kColAmount, formula, amount_of(out.ids[k]), styles_.money));
      } else {
        auto found = children.find(out.ids[k]);
        KV_WRITE(xlsx::write_formula_cell(sheet, row, kColAmount,
                                          children_sum_formula(found == children.end() ? kNoChildren : found->second),
                                          amount_of(out.ids[k]), styles_.money_total));
      }
      int level = 0;
      for (std::size_t a = k; out.parents[a] && level < kMaxLevel;) {
        ++level;
        auto parent = index.find(*out.parents[a]);
        if (parent == index.end()) break;
        a = parent->second;
      }
      KV_WRITE(xlsx::write_number_cell(sheet, row, kColLevel, Decimal(level), styles_.text));
    }

    auto n = std::uint32_t(n_rows);
    std::uint32_t total_row = n + 3;
    std::string total_formula =
        n == 0 ? std::string("0")
               : fmt::format("SUMIF({}:{},0,{}:{})", xlsx::cell_ref(2, kColLevel), xlsx::cell_ref(n + 1, kColLevel),
                             xlsx::cell_ref(2, kColAmount), xlsx::cell_ref(n + 1, kColAmount));
    KV_WRITE(xlsx::write_formula_cell(sheet, total_row, kColAmount, total_formula, money(bill_amount),
                                      styles_.money_total));

    auto fitted = [&](std::uint32_t col) {
      return col < sheet.widths.size() ? std::min(sheet.widths[col], xlsx::kMaxColumnWidth) : xlsx::kMinColumnWidth;
    };
    double level_width = fitted(kColLevel), key_width = fitted(kColKey);
    xlsx::finish_sheet(std::move(sheet));
    lxw_row_col_options hidden = {1, 0, 0};
    KV_WRITE(check(worksheet_set_column(ws, kColDescription, kColDescription, 60, nullptr)));
    KV_WRITE(check(worksheet_set_column(ws, kColRemarks, kColRemarks, 40, nullptr)));
    KV_WRITE(check(worksheet_set_column_opt(ws, kColLevel, kColLevel, level_width, nullptr, &hidden)));
    if (with_keys_) KV_WRITE(check(worksheet_set_column_opt(ws, kColKey, kColKey, key_width, nullptr, &hidden)));
    out = BillSheet{};  // its rows are written: give back their room
    return BillTotalRef{quoted_sheet(sheet_names_[at]) + "!" + xlsx::cell_ref(total_row, kColAmount),
                        money(bill_amount)};
  }

  xlsx::Workbook& workbook_;
  std::string title_;
  bool with_keys_ = false;
  xlsx::WorkbookStyles styles_;
  OwnFormats own_;
  const std::vector<boq::BillRow>* bills_ = nullptr;
  std::string summary_name_;
  std::vector<std::string> sheet_names_;
  std::vector<BillSheet> sheets_;
  BillSheet* current_ = nullptr;
  std::string description_, remarks_;  // reused by every row
  std::optional<WriteError> failed_;
};

// The view handed to the writer in the order the straight read hands it.
Result<void> feed_view(const boq::BoqView& view, const ItemKeys* keys, boq::WorkbookSink& sink) {
  KV_CHECK(sink.bills(view.bills));
  std::unordered_map<std::int32_t, std::vector<const boq::ItemRow*>> items_of;
  for (const auto& item : view.items) items_of[item.bill_id].push_back(&item);
  boq::WorkbookFigures figures;
  for (std::size_t at = 0; at < view.bills.size(); ++at) {
    KV_CHECK(sink.begin_bill(at));
    auto found = items_of.find(view.bills[at].id);
    if (found != items_of.end()) {
      for (const boq::ItemRow* row : found->second) {
        boq::WorkbookItem item;
        item.figures = boq::amount_input(*row);
        item.reference = row->reference;
        item.description = row->description;
        item.unit = row->unit;
        item.remarks = row->remarks;
        if (keys) {
          auto key = keys->find(row->id);
          if (key != keys->end()) item.uuid = key->second;
        }
        KV_CHECK(sink.item(item));
        figures.amounts[row->id] = row->amount;
      }
    }
    KV_CHECK(sink.end_bill(at));
  }
  figures.bills = view.bills;
  figures.totals = view.totals;
  return sink.figures(figures);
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
  BoqWorkbookWriter writer(workbook, project_title, keys != nullptr);
  if (!feed_view(view, keys, writer)) return tl::unexpected(*writer.write_error());
  return workbook.save();
}

Result<void> export_project_boq_workbook(Connection& conn, std::int32_t project_id, std::string_view project_title,
                                         const std::filesystem::path& path, bool for_editing) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return fail(CommandError::workbook(created.error().text));
  xlsx::Workbook workbook = std::move(*created);
  BoqWorkbookWriter writer(workbook, project_title, for_editing);
  KV_CHECK(boq::read_boq_workbook(conn, project_id, writer));
  auto saved = workbook.save();
  if (!saved) return fail(CommandError::workbook(saved.error().text));
  return {};
}

}  // namespace kv
