#include "import/boq/workbook_reader.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "base/parts.hpp"
#include "base/utf8_chars.hpp"
#include "domain/boq/web_address.hpp"
#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv::import {

namespace {

constexpr std::size_t kHeaderSearchRows = 40;

struct Caption {
  std::string_view text;
  ColumnKind kind;
};

constexpr Caption kCaptions[] = {
    {"bill", ColumnKind::Bill},
    {"bill no", ColumnKind::Bill},
    {"bill number", ColumnKind::Bill},
    {"no", ColumnKind::Ref},
    {"sn", ColumnKind::Ref},
    {"s/n", ColumnKind::Ref},
    {"ref", ColumnKind::Ref},
    {"item", ColumnKind::Ref},
    {"code", ColumnKind::Ref},
    {"boq id", ColumnKind::Ref},
    {"item no", ColumnKind::Ref},
    {"boq ref", ColumnKind::Ref},
    {"item ref", ColumnKind::Ref},
    {"reference", ColumnKind::Ref},
    {"description", ColumnKind::Description},
    {"details", ColumnKind::Description},
    {"item description", ColumnKind::Description},
    {"description of work", ColumnKind::Description},
    {"unit", ColumnKind::Unit},
    {"units", ColumnKind::Unit},
    {"uom", ColumnKind::Unit},
    {"qty", ColumnKind::Qty},
    {"quantity", ColumnKind::Qty},
    {"quantities", ColumnKind::Qty},
    {"rate", ColumnKind::Rate},
    {"price", ColumnKind::Rate},
    {"unit rate", ColumnKind::Rate},
    {"unit price", ColumnKind::Rate},
    {"rate (sar)", ColumnKind::Rate},
    {"amount", ColumnKind::Amount},
    {"total", ColumnKind::Amount},
    {"value", ColumnKind::Amount},
    {"total amount", ColumnKind::Amount},
    {"amount (sar)", ColumnKind::Amount},
    {"remark", ColumnKind::Remarks},
    {"remarks", ColumnKind::Remarks},
    {"notes", ColumnKind::Remarks},
    {"comments", ColumnKind::Remarks},
    {"links", ColumnKind::Remarks},
};

std::string normalise_caption(std::string_view caption) {
  std::string lower = to_lower_unicode(trim_unicode(caption));
  std::string_view s = lower;
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(trim_unicode(s));
}

std::string normalised(const CellValue& cell) { return normalise_caption(cell_text(cell)); }

bool starts_with_total(std::string_view text) { return to_lower_unicode(text).starts_with("total"); }

std::string commas_removed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ',') out += c;
  }
  return out;
}

Decimal add_or_keep_total(const Decimal& total, const Decimal& value) {
  auto sum = total.checked_add(value);
  return sum ? *sum : total;
}

std::string two_places(const Decimal& value) {
  auto scaled = value.rescale(2);
  return scaled ? scaled->to_plain_string() : decimal_text_2dp(value);
}

// The sheet a summary formula refers to: 'Bill 1 Works'!F14, Bill1!F14, or
// the OpenDocument form of:=['Bill 1 Works'.F14].
std::optional<std::string> referenced_sheet(std::string_view formula) {
  if (formula.starts_with("of:")) formula.remove_prefix(3);
  while (!formula.empty() && (formula.front() == '=' || formula.front() == '[' || formula.front() == '$')) {
    formula.remove_prefix(1);
  }
  std::string name;
  std::size_t i = 0;
  if (formula.starts_with('\'')) {
    for (i = 1; i < formula.size(); ++i) {
      if (formula[i] == '\'') {
        if (i + 1 < formula.size() && formula[i + 1] == '\'') {
          name += '\'';
          ++i;
          continue;
        }
        break;
      }
      name += formula[i];
    }
    if (i >= formula.size()) return std::nullopt;
    ++i;
  } else {
    while (i < formula.size() && formula[i] != '!' && formula[i] != '.') name += formula[i++];
  }
  if (i >= formula.size() || (formula[i] != '!' && formula[i] != '.') || name.empty()) return std::nullopt;
  return name;
}

// Bill number and name of each bill sheet that the summary sheet of this
// system's own BOQ export lists, by sheet name; nothing when the sheet is no
// such summary (headers Bill, Description, Amount, % of total in a row).
struct ExportedBill {
  std::string no;
  std::string name;
};
std::optional<std::map<std::string, ExportedBill>> exported_summary(const Sheet& sheet, const HeaderRow& header) {
  const SheetCells& cells = sheet.cells;
  auto bill = header.column(ColumnKind::Bill);
  if (!bill) return std::nullopt;
  std::size_t c = *bill;
  constexpr std::string_view kCaptions[] = {"bill", "description", "amount", "% of total"};
  for (std::size_t k = 0; k < 4; ++k) {
    if (normalised(cells.at(header.row, c + k)) != kCaptions[k]) return std::nullopt;
  }
  for (const RowCell& cell : cells.row(header.row)->cells) {
    if (cell.col >= c + 4) return std::nullopt;  // the summary has nothing right of its four columns
  }
  // Its bill rows carry a formula in the amount column, whether or not a value is stored beside it.
  std::map<std::string, ExportedBill> bills;
  const std::uint32_t amount_col = cells.first_col + std::uint32_t(c + 2);
  for (const auto& [pos, formula] : sheet.formulas) {
    if (pos.second != amount_col || pos.first < cells.first_row) continue;
    const std::size_t r = pos.first - cells.first_row;
    if (r <= header.row || r >= cells.height()) continue;
    auto target = referenced_sheet(formula);
    if (!target) continue;
    bills[*target] = ExportedBill{cell_text(cells.at(r, c)), cell_text(cells.at(r, c + 1))};
  }
  return bills;
}

std::optional<std::size_t> level_column(const SheetCells& cells, const HeaderRow& header) {
  const SheetRow* row = cells.row(header.row);
  if (!row) return std::nullopt;
  for (const RowCell& cell : row->cells) {
    if (normalised(cell.value) == "level") return cell.col;
  }
  return std::nullopt;
}

bool continues_ref(std::string_view next, std::string_view t) {
  if (next.size() <= t.size() || !next.starts_with(t)) return false;
  char sep = next[t.size()];
  return sep == ' ' || sep == '-' || sep == '.' || sep == '/';
}

// The places a figure is written with (after the full stop of its text).
std::int32_t written_places(std::string_view text) {
  auto dot = text.find('.');
  return dot == std::string_view::npos ? 0 : std::int32_t(text.size() - dot - 1);
}

// A bill priced in parts (material and labour rates, their sum captioned
// TOTAL, then AMOUNT): no rate column, two amount words, and quantity × the
// left one gives the right one, to the cent or to the places the amount is
// written with, on more than half of the rows that carry an amount. The left
// column is then the rate and the right one the amount; the finding says so.
std::optional<boq::ImportFinding> rate_among_amount_words(const Sheet& sheet, HeaderRow& header) {
  const auto qty_col = header.column(ColumnKind::Qty);
  if (header.column(ColumnKind::Rate) || !qty_col || header.amount_columns.size() != 2) return std::nullopt;
  const std::size_t left = header.amount_columns[0], right = header.amount_columns[1];
  auto text_at = [](const SheetRow& row, std::optional<std::size_t> col) {
    return col ? cell_text(row.at(*col)) : std::string();
  };
  std::size_t priced = 0, matching = 0;
  for (const SheetRow& row : sheet.cells.stored_rows) {
    if (row.index <= header.row) continue;
    std::string ref = text_at(row, header.column(ColumnKind::Ref));
    std::string description = text_at(row, header.column(ColumnKind::Description));
    if (starts_with_total(description) || starts_with_total(ref) || (ref.empty() && description.empty())) continue;
    std::string amount_text = commas_removed(cell_text(row.at(right)));
    if (!is_numeric_text(amount_text)) continue;
    auto amount = parse_decimal(amount_text);
    if (!amount || amount->is_zero()) continue;
    ++priced;
    auto qty = parse_decimal(commas_removed(cell_text(row.at(*qty_col))));
    auto rate = parse_decimal(commas_removed(cell_text(row.at(left))));
    if (!qty || !rate) continue;
    auto product = qty->checked_mul(*rate);
    if (!product) continue;
    const std::int32_t places = std::min<std::int32_t>(2, written_places(amount_text));
    if (product->round_dp(places) == amount->round_dp(places)) ++matching;
  }
  if (priced == 0 || matching * 2 <= priced) return std::nullopt;
  const SheetRow* captions = sheet.cells.row(header.row);
  auto caption = [&](std::size_t col) { return captions ? cell_text(captions->at(col)) : std::string(); };
  header.columns[static_cast<std::size_t>(ColumnKind::Rate)] = left;
  header.columns[static_cast<std::size_t>(ColumnKind::Amount)] = right;
  return boq::ImportFinding{
      "info", sheet.name,
      fmt::format("Column {} was read as the rate: {} × {} = {} on {} of {} rows.", caption(left), caption(*qty_col),
                  caption(left), caption(right), matching, priced),
      fmt::format("Check the rates in the preview; if {} is not the unit rate, correct the column headers.",
                  caption(left))};
}

// Some row of the bill carries a quantity other than 0.
bool has_quantity(const std::vector<boq::ImportRow>& rows) {
  for (const auto& row : rows) {
    if (!row.is_summary && !boq::stored_number(row.qty).value.is_zero()) return true;
  }
  return false;
}

}  // namespace

// --- Cells and captions -----------------------------------------------------------

std::optional<ColumnKind> classify_caption(std::string_view caption) {
  std::string n = normalise_caption(caption);
  if (n.starts_with("korvata item key")) return ColumnKind::Key;
  for (const Caption& c : kCaptions) {
    if (n == c.text) return c.kind;
  }
  if (n.starts_with("description")) return ColumnKind::Description;
  if (n.starts_with("rate")) return ColumnKind::Rate;
  if (n.starts_with("amount")) return ColumnKind::Amount;
  if (n.starts_with("qty") || n.starts_with("quantity")) return ColumnKind::Qty;
  return std::nullopt;
}

std::optional<HeaderRow> classify_header(const SheetCells& cells) {
  struct Found {
    std::size_t col;
    ColumnKind kind;
  };
  // A run of captions is a header by itself with a description and three kinds.
  auto is_header = [](const std::vector<Found>& found, std::size_t from, std::size_t to) {
    std::array<bool, kColumnKinds> seen{};
    std::size_t kinds = 0;
    for (std::size_t k = from; k < to; ++k) {
      auto& s = seen[static_cast<std::size_t>(found[k].kind)];
      if (!s) {
        s = true;
        ++kinds;
      }
    }
    return seen[static_cast<std::size_t>(ColumnKind::Description)] && kinds >= 3;
  };
  for (const SheetRow& row : cells.stored_rows) {
    if (row.index >= kHeaderSearchRows) break;
    std::vector<Found> found;
    for (const RowCell& cell : row.cells) {
      if (auto kind = classify_caption(cell_text(cell.value))) found.push_back({cell.col, *kind});
    }
    if (!is_header(found, 0, found.size())) continue;
    // Tables side by side: the first ends where a caption repeats a kind and
    // a header of its own begins, while what lies left is a header too.
    std::size_t end = found.size();
    std::array<bool, kColumnKinds> seen{};
    for (std::size_t k = 0; k < found.size(); ++k) {
      auto& s = seen[static_cast<std::size_t>(found[k].kind)];
      if (s && is_header(found, 0, k) && is_header(found, k, found.size())) {
        end = k;
        break;
      }
      s = true;
    }
    HeaderRow header;
    header.row = row.index;
    for (std::size_t k = 0; k < end; ++k) {
      auto& slot = header.columns[static_cast<std::size_t>(found[k].kind)];
      if (!slot) slot = found[k].col;
      if (found[k].kind == ColumnKind::Amount) header.amount_columns.push_back(found[k].col);
    }
    return header;
  }
  return std::nullopt;
}

std::string cell_text(const CellValue& value) {
  using T = CellValue::Type;
  switch (value.type) {
    case T::Empty: return {};
    case T::String: return std::string(trim_unicode(value.text));
    case T::Int: return std::to_string(value.integer);
    case T::Float: {
      if (!std::isfinite(value.number)) return "0";
      // The shortest text that reads back as the same double, then exact
      // decimal arithmetic from there on.
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.number);
      auto d = parse_decimal(std::string_view(buffer, std::size_t(end - buffer)));
      if (!d) return "0";
      return d->round_dp(6, Rounding::HalfEven).normalized().to_plain_string();
    }
    case T::Bool: return value.flag ? "true" : "false";
    case T::DateTime: {
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.number);
      return std::string(buffer, std::size_t(end - buffer));
    }
    case T::DateTimeIso:
    case T::DurationIso: return value.text;
    case T::Error: return "#" + std::string(cell_error_name(value.error));
  }
  return {};
}

bool is_numeric_text(std::string_view text) {
  std::string s = commas_removed(text);
  std::string_view v = trim_unicode(s);
  if (v.empty()) return false;
  if (v.front() == '+') {
    v.remove_prefix(1);
    if (v.empty() || v.front() == '-' || v.front() == '+') return false;
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ptr != v.data() + v.size()) return false;
  // An out-of-range value (1e999) is still a number: it reads as infinity.
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return false;
  // from_chars also accepts nan(chars); plain floating-point text does not.
  return v.find('(') == std::string_view::npos;
}

std::string join_description(std::string_view first, std::string_view second) {
  std::string_view trimmed = trim_unicode(first);
  if (trimmed.empty() || trimmed == second) return std::string(second);
  if (trimmed.find(second) != std::string_view::npos) return std::string(trimmed);
  return fmt::format("{} — {}", trimmed, second);
}

std::string remarks_with_link(const std::string& text, const std::string& link) {
  if (auto own = boq::remarks_web_address(text); own && *own == link) return text;
  return join_description(text, link);
}

std::optional<std::string> remarks_from_hyperlink_formula(const std::string& text, std::string_view formula) {
  while (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  std::string upper(formula);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  std::size_t at = upper.find("HYPERLINK(");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = formula.substr(at + 10);
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, closed = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == ',' || c == ';')) {
      args.emplace_back(trim_unicode(current));
      current.clear();
      continue;
    }
    if (!quoted && c == ')') {
      args.emplace_back(trim_unicode(current));
      closed = true;
      break;
    }
    current += c;
  }
  (void)closed;  // an argument still open at the end is dropped
  if (args.empty()) return std::nullopt;
  const std::string& second = args.size() > 1 ? args[1] : text;
  return join_description(second, args[0]);
}

std::string sheet_bill_number(std::string_view sheet_name) {
  std::string_view trimmed = trim_unicode(sheet_name);
  std::string_view rest = trimmed;
  while (rest.starts_with("Bill")) rest.remove_prefix(4);
  rest = trim_unicode(rest);
  std::size_t end = 0;
  while (end < rest.size()) {
    Utf8Char c = decode_utf8(rest.substr(end));
    if (c.length != 0 && trim_unicode(rest.substr(end, c.length)).empty()) break;
    end += c.length == 0 ? 1 : c.length;
  }
  if (end == 0) return std::string(sheet_name);
  return std::string(rest.substr(0, end));
}

// --- The workbook -------------------------------------------------------------------

namespace {

// What one bill sheet gives the preview: its findings, its bill (none when
// it has no header row), its rows and how many of their quantities and rates
// are rounded. `header` is the sheet's own.
struct BillSheet {
  std::vector<boq::ImportFinding> findings;
  std::optional<boq::ImportBill> bill;
  std::vector<boq::ImportRow> rows;
  std::size_t rounded = 0;
};

BillSheet read_bill_sheet(const Sheet& sheet, std::optional<HeaderRow> header,
                          const std::map<std::string, ExportedBill>& exported, const CellLinks& links) {
  BillSheet out;
  const SheetCells& cells = sheet.cells;
  if (!header) {
    out.findings.push_back({"info", sheet.name, "No BOQ header row found; sheet skipped.",
                            "Add a header row with Item / Description / Unit / Qty / Rate."});
    return out;
  }
  auto own = exported.find(sheet.name);
  if (own == exported.end()) {
    if (auto finding = rate_among_amount_words(sheet, *header)) out.findings.push_back(std::move(*finding));
  }
  std::optional<std::size_t> level_col = own != exported.end() ? level_column(cells, *header) : std::nullopt;
  std::string bill_no = own != exported.end() ? own->second.no : sheet_bill_number(sheet.name);
  std::string bill_name = own != exported.end() ? own->second.name : std::string(trim_unicode(sheet.name));

  auto text_of = [&](const SheetRow& row, ColumnKind kind) -> std::string {
    auto c = header->column(kind);
    return c ? cell_text(row.at(*c)) : std::string();
  };
  const SheetLinks* sheet_links = nullptr;
  if (auto found = links.find(sheet.name); found != links.end()) sheet_links = &found->second;

  std::vector<boq::ImportRow> rows;
  std::vector<bool> exported_summary_row;
  std::vector<bool> exported_row;
  Decimal stated;
  // A row that stores no cell has neither reference nor description: only stored rows are read.
  for (const SheetRow& source : cells.stored_rows) {
    if (source.index <= header->row) continue;
    std::string ref = text_of(source, ColumnKind::Ref);
    std::string description = text_of(source, ColumnKind::Description);
    std::string unit = text_of(source, ColumnKind::Unit);
    std::string qty = text_of(source, ColumnKind::Qty);
    std::string rate = text_of(source, ColumnKind::Rate);
    std::string amount = text_of(source, ColumnKind::Amount);
    std::string level = level_col ? cell_text(source.at(*level_col)) : std::string();
    bool own_row = !level.empty();  // every item row of the export carries its level
    if (!own_row) {
      if (starts_with_total(description) || starts_with_total(ref)) continue;
      if (ref.empty() && description.empty()) continue;
    }
    std::uint32_t sheet_row = cells.first_row + source.index;
    std::string remarks;
    if (auto rc = header->column(ColumnKind::Remarks)) {
      remarks = cell_text(source.at(*rc));
      CellPos pos{sheet_row, cells.first_col + std::uint32_t(*rc)};
      const std::string* link = nullptr;
      if (sheet_links) {
        if (auto l = sheet_links->find(pos); l != sheet_links->end()) link = &l->second;
      }
      if (link) {
        remarks = remarks_with_link(remarks, *link);
      } else if (auto f = sheet.formulas.find(pos); f != sheet.formulas.end()) {
        if (auto joined = remarks_from_hyperlink_formula(remarks, f->second)) remarks = std::move(*joined);
      }
    }
    bool summary_row = own_row && qty.empty() && rate.empty();
    if (is_numeric_text(amount) && !summary_row) {
      if (auto d = parse_decimal(commas_removed(amount))) stated = add_or_keep_total(stated, *d);
    }
    bool qty_ok = qty.empty() || is_numeric_text(qty);
    bool rate_ok = rate.empty() || is_numeric_text(rate);
    if (!qty_ok || !rate_ok) {
      out.findings.push_back(
          {"warning", fmt::format("{} row {}", sheet.name, std::uint64_t(sheet_row) + 1),
           fmt::format("Quantity or rate is not a number (\"{}\", \"{}\"); imported as 0.", qty, rate),
           "Correct the value in the BOQ after import."});
    }
    std::string bill_cell = text_of(source, ColumnKind::Bill);
    boq::ImportRow row;
    row.bill_no = bill_cell.empty() ? bill_no : bill_cell;
    row.reference = std::move(ref);
    row.description = std::move(description);
    row.unit = std::move(unit);
    row.qty = qty_ok ? commas_removed(qty) : std::string();
    row.rate = rate_ok ? commas_removed(rate) : std::string();
    row.remarks = std::move(remarks);
    if (own_row) {
      std::int64_t depth = 0;
      std::from_chars(level.data(), level.data() + level.size(), depth);
      row.is_summary = summary_row;
      row.is_sub_item = depth > 0;
    }
    exported_row.push_back(own_row);
    rows.push_back(std::move(row));
  }

  // Headings: a row without quantity and rate whose reference the next rows
  // continue (2 → 2.1, 2.2). The export's own rows already say what they are.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (exported_row[k]) continue;
    std::string t(trim_unicode(rows[k].reference));
    if (!rows[k].qty.empty() || !rows[k].rate.empty() || t.empty() || k + 1 >= rows.size()) continue;
    if (!continues_ref(trim_unicode(rows[k + 1].reference), t)) continue;
    rows[k].is_summary = true;
    for (std::size_t j = k + 1; j < rows.size() && !exported_row[j] && continues_ref(trim_unicode(rows[j].reference), t); ++j) {
      rows[j].is_sub_item = true;
    }
  }

  Decimal computed;
  for (const auto& row : rows) {
    if (!row.is_summary) computed = add_or_keep_total(computed, boq::stored_line_amount(row.qty, row.rate));
  }
  auto difference = computed.checked_sub(stated);
  if (!stated.is_zero() && difference && difference->abs() > Decimal(1)) {
    out.findings.push_back(
        {"warning", sheet.name,
         fmt::format("Qty × rate gives {} but the amount column totals {}.", boq::finding_money(computed),
                     boq::finding_money(stated)),
         "Check rounding or lump-sum lines in the source BOQ."});
  }
  // The export's own sheets come back as they were written, quantities or not.
  if (own == exported.end() && !rows.empty() && !has_quantity(rows)) {
    out.findings.push_back(boq::no_quantities_finding(sheet.name));
  }
  out.bill = boq::ImportBill{bill_no, bill_name, static_cast<std::int64_t>(rows.size()), two_places(computed),
                             two_places(stated)};
  out.rounded = boq::rounded_figures(rows);
  out.rows = std::move(rows);
  return out;
}

// The preview of the sheets. `release`, when given, is `sheets` itself, which
// the caller has no more use for: each sheet is freed once made into its bill.
tl::expected<boq::ImportPreview, std::string> make_preview(const std::vector<Sheet>& sheets, const CellLinks& links,
                                                           std::vector<Sheet>* release) {
  const std::size_t count = sheets.size();
  const std::size_t parts = parts_at_once();
  // This system's own export: its summary sheet names every bill sheet with
  // the bill's number and name, so those come back exactly and the summary
  // itself is no bill. A bill named on two summaries keeps the first.
  std::vector<std::optional<HeaderRow>> headers(count);
  std::vector<std::optional<std::map<std::string, ExportedBill>>> summaries(count);
  run_items(PartPath::WorkbookBills, count, parts, [&](std::size_t, std::size_t i) {
    headers[i] = classify_header(sheets[i].cells);
    if (headers[i]) summaries[i] = exported_summary(sheets[i], *headers[i]);
  });
  std::map<std::string, ExportedBill> exported;
  for (const auto& bills : summaries) {
    if (bills) exported.insert(bills->begin(), bills->end());
  }

  // Each sheet beside the others, then their findings, bills and rows in sheet order.
  std::vector<BillSheet> bills(count);
  run_items(PartPath::WorkbookBills, count, parts, [&](std::size_t, std::size_t i) {
    if (!summaries[i]) bills[i] = read_bill_sheet(sheets[i], headers[i], exported, links);
    if (release) (*release)[i] = Sheet();
  });
  boq::ImportPreview preview;
  std::size_t rows = 0, rounded = 0;
  for (const BillSheet& bill : bills) rows += bill.rows.size();
  preview.rows.reserve(rows);
  for (BillSheet& bill : bills) {
    for (auto& finding : bill.findings) preview.findings.push_back(std::move(finding));
    if (bill.bill) preview.bills.push_back(std::move(*bill.bill));
    for (auto& row : bill.rows) preview.rows.push_back(std::move(row));
    rounded += bill.rounded;
  }
  if (preview.rows.empty()) return tl::unexpected(std::string(kNoBoqRows));
  if (auto rounding = boq::rounding_finding(rounded)) preview.findings.push_back(std::move(*rounding));
  return preview;
}

}  // namespace

tl::expected<boq::ImportPreview, std::string> read_boq_workbook(const WorkbookData& workbook, const CellLinks& links) {
  return make_preview(workbook.sheets, links, nullptr);
}

tl::expected<boq::ImportPreview, std::string> read_boq_workbook(const std::filesystem::path& path) {
  CellLinks links;
  auto workbook = open_workbook(path, links);
  if (!workbook) return tl::unexpected(fmt::format("Cannot read the workbook: {}", workbook.error()));
  return make_preview(workbook->sheets, links, &workbook->sheets);
}

}  // namespace kv::import
