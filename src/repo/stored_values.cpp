/*
 * Decides whether one value from outside may stand in a given column. stored_column_rule turns the
 * table and column names, plus the JSON flag that json_columns_of can supply, into a rule;
 * stored_value_refusal applies that rule to a value, and stored_value_error adds the value's place
 * to the message. Figure, history and issued rules each settle the matter alone, and only the text
 * limits are tried one after another.
 */
#include "repo/stored_values.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/stored_text.hpp"
#include "domain/boq/cells.hpp"
#include "domain/text_fields.hpp"
#include "repo/issued_figures.hpp"

namespace kv {

namespace {

// Only numbers are compared here; null, text and other kinds pass.
bool figure_value_fits(const FigureColumn& column, const StoredValue& value) {
  using K = StoredValue::Kind;
  switch (value.kind) {
    case K::Integer: return column.holds(value.integer);
    // The limit is cast to unsigned rather than the value to signed, because a value above the
    // signed 64-bit maximum would turn negative and seem to fit.
    case K::Unsigned: return value.unsigned_ <= static_cast<std::uint64_t>(column.limit());
    case K::Real: {
      const double limit = static_cast<double>(column.limit());
      return value.real <= limit && value.real >= -limit;  // a NaN fits neither
    }
    default: return true;
  }
}

// A past certificate's letters (JSON text): the first amount that reads as a
// number beyond the amount range.
std::optional<CommandError> history_refusal(std::string_view text) {
  // With exceptions off, text that is not JSON gives a discarded value, which is no object and so
  // brings no refusal.
  const Json letters = Json::parse(text, nullptr, false);
  if (!letters.is_object()) return std::nullopt;
  for (const auto& [key, letter] : letters.items()) {
    if (!letter.is_string()) continue;
    auto amount = parse_decimal(letter.get_ref<const std::string&>());
    if (!amount) continue;
    if (auto checked = check_figure(*amount, FigureKind::Amount, key_label(key)); !checked) return checked.error();
  }
  return std::nullopt;
}

}  // namespace

StoredColumnRule stored_column_rule(std::string_view table, std::string_view column, bool json) {
  StoredColumnRule rule{.figure = figure_column(column)};
  // A figure column gets no further rule, so the text limits below never apply to it.
  if (rule.figure) return rule;
  rule.history = table == "periods" && column == "hist";
  if (holds_issued_record(table, column)) rule.issued = table == "periods" ? "periods" : "sc_certificates";
  rule.text = !rule.history && !json;
  // A BOQ item's texts keep their own, shorter limits.
  const boq::CellColumnDef* item = table == "boq_items" ? boq::find_item_column(column) : nullptr;
  // A limit of 0 means the item column has no limit of its own.
  if (item && item->limit > 0) rule.item = item;
  for (const StoredShortName& short_name : kStoredShortNames) {
    if (short_name.table == table && short_name.column == column) rule.name_label = short_name.label;
  }
  return rule;
}

std::set<std::string> json_columns_of(std::string_view create_sql) {
  static constexpr std::string_view kCheck = "json_valid(";
  std::set<std::string> out;
  // Each search starts one character past the last hit, so several checks in one CREATE text are
  // all found: "json_valid(issued)" yields "issued". The set merges repeats, and a call without a
  // closing bracket is skipped.
  for (std::size_t at = create_sql.find(kCheck); at != std::string_view::npos; at = create_sql.find(kCheck, at + 1)) {
    const std::size_t from = at + kCheck.size();
    const std::size_t to = create_sql.find(')', from);
    if (to != std::string_view::npos) out.emplace(create_sql.substr(from, to - from));
  }
  return out;
}

std::optional<CommandError> stored_value_refusal(const StoredColumnRule& rule, std::string_view column,
                                                 const StoredValue& value) {
  if (rule.figure) {
    if (figure_value_fits(*rule.figure, value)) return std::nullopt;
    return figure_range_error(figure_label(column), rule.figure->kind);
  }
  if (value.kind != StoredValue::Kind::Text) return std::nullopt;
  const std::string_view text = value.text;
  if (rule.history) return history_refusal(text);
  if (!rule.issued.empty()) {
    if (auto checked = check_issued_record(rule.issued, text); !checked) return checked.error();
    return std::nullopt;
  }
  // size() counts bytes, and UTF-8 text never has more characters than bytes, so short texts skip
  // the costlier check. 20,000 two-byte letters make 40,000 bytes and go on to check_cell_chars.
  if (rule.text && text.size() > kMaxCellChars) {
    if (auto checked = check_cell_chars(text, key_label(column)); !checked) return checked.error();
  }
  if (rule.item && text.size() > rule.item->limit) {
    if (auto checked = boq::check_column_chars(rule.item->key, text); !checked) return checked.error();
  }
  // The byte count again screens first; count_chars runs only when the bytes exceed the limit.
  if (!rule.name_label.empty() && text.size() > kMaxShortNameChars && count_chars(text) > kMaxShortNameChars) {
    return CommandError::invalid(
        fmt::format("{} is too long ({} characters at most).", rule.name_label, kMaxShortNameChars));
  }
  return std::nullopt;
}

CommandError stored_value_error(std::string_view table, std::string_view row, std::string_view column,
                                const CommandError& refusal) {
  return CommandError::invalid(fmt::format("Table {}, row {}, field {}: {}", table, row, column, refusal.message));
}

}  // namespace kv
