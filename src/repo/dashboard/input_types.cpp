/*
 * Stores the rows users type in for the dashboard, with one set of functions for all input types.
 * build_types describes each type: its table, its fields with their kinds and columns, and the
 * fields that identify a row. The SQL is built from that description, while the values themselves
 * are bound as parameters. On the way in, input_column_value turns text into a column value by
 * field kind; on the way out, listed_text turns it back into text. The order of a type's fields
 * ties it together, since column lists, parameter numbers and result columns all follow it.
 */
#include "repo/dashboard/input_types.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/decimal.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"
#include "domain/dashboard/input_date.hpp"
#include "domain/text_fields.hpp"
#include "repo/db_helpers.hpp"

namespace kv::dash {

namespace {

const TypeRegistration kInputKindType{enum_type_of("repo::dash_inputs::Kind as InputKind", kInputKindTexts)};
const TypeRegistration kInputFieldType{described_type<InputField>()};
const TypeRegistration kInputTypeType{described_type<InputType>()};
const TypeRegistration kInputRowType{described_type<InputRow>()};

// Each entry gives the key, the title, the table, the fields, then the fields of the main match
// key and those of the fallback key. A field's key and column may differ: "potential_cost" is
// stored in potential_cost_c and "by" in by_name. A Select field needs at least one option, and
// its first option is the default for an empty text.
std::vector<InputType> build_types() {
  using enum Kind;
  const std::vector<std::string_view> likelihood{"High", "Medium", "Low"};
  return {
      {"early_warnings",
       "Early warnings",
       "dash_early_warnings",
       {{"ref", "Ref.", Text, {}, "ref"},
        {"raised_date", "Raised", Date, {}, "raised_date"},
        {"title", "Title", Text, {}, "title"},
        {"description", "Description", Long, {}, "description"},
        {"raised_by", "Raised by", Text, {}, "raised_by"},
        {"likelihood", "Likelihood", Select, likelihood, "likelihood"},
        {"potential_cost", "Potential cost", Money, {}, "potential_cost_c"},
        {"potential_delay", "Potential delay (days)", Int, {}, "potential_delay"},
        {"action", "Action", Long, {}, "action"},
        {"owner", "Owner", Text, {}, "owner"},
        {"action_due", "Action due", Date, {}, "action_due"},
        {"status", "Status", Select, {"Open", "Mitigated", "Closed"}, "status"},
        {"closed_on", "Closed on", Date, {}, "closed_on"}},
       {"ref"},
       {"title"}},
      {"anticipated_variations",
       "Anticipated variations",
       "dash_anticipated_variations",
       {{"ref", "Ref.", Text, {}, "ref"},
        {"identified_date", "Identified", Date, {}, "identified_date"},
        {"title", "Title", Text, {}, "title"},
        {"reason", "Reason / basis", Long, {}, "reason"},
        {"estimated", "Estimated value", Money, {}, "estimated_c"},
        {"likelihood", "Likelihood %", Pct, {}, "likelihood_s"},
        {"expected_date", "Expected", Date, {}, "expected_date"},
        {"status", "Status", Select, {"Anticipated", "Notified", "To be submitted", "Submitted as VO"}, "status"},
        {"vo_ref", "VO ref.", Text, {}, "vo_ref"}},
       {"ref"},
       {"title"}},
      {"concerns",
       "Areas of concern",
       "dash_concerns",
       {{"area", "Area", Text, {}, "area"},
        {"raised_date", "Raised", Date, {}, "raised_date"},
        {"description", "Description", Long, {}, "description"},
        {"severity", "Severity", Select, likelihood, "severity"},
        {"owner", "Owner", Text, {}, "owner"},
        {"action", "Action", Long, {}, "action"},
        {"target_date", "Target date", Date, {}, "target_date"},
        {"status", "Status", Select, {"Open", "In progress", "Resolved"}, "status"}},
       {"area"},
       {}},
      {"remarks",
       "Remarks",
       "dash_remarks",
       {{"date", "Date", Date, {}, "date"},
        {"category",
         "Category",
         Select,
         {"Executive", "Commercial", "Programme", "Payment", "Quality & safety", "Other"},
         "category"},
        {"text", "Remark", Long, {}, "text"},
        {"by", "By", Text, {}, "by_name"}},
       {"date", "text"},
       {}},
      {"other_info",
       "Other information",
       "dash_other_info",
       {{"date", "Date", Date, {}, "date"},
        {"subject", "Subject", Text, {}, "subject"},
        {"information", "Information", Long, {}, "information"},
        {"link", "Link", Text, {}, "link"}},
       {"date", "subject"},
       {}},
  };
}

// The columns come in field order, which read_row and the INSERT in store_input_row rely on.
std::string column_list(const InputType& type) {
  std::string out;
  for (const InputField& f : type.fields) {
    if (!out.empty()) out += ", ";
    out += f.column;
  }
  return out;
}

// NULL is listed as an empty text whatever the kind, and an empty text for a date, amount,
// percentage or whole number is stored as NULL again, so such a cell survives a round trip.
std::string listed_text(const Statement& st, int column, Kind kind) {
  switch (kind) {
    case Kind::Money: {
      auto v = st.column_opt_int64(column);
      return v ? money_text_from_c(*v) : std::string();
    }
    case Kind::Pct: {
      auto v = st.column_opt_int64(column);
      return v ? scaled_text_from_s(*v) : std::string();
    }
    case Kind::Int: {
      auto v = st.column_opt_int64(column);
      return v ? std::to_string(*v) : std::string();
    }
    default:
      return st.column_opt_text(column).value_or(std::string());
  }
}

InputRow read_row(const Statement& st, const InputType& type) {
  InputRow row;
  row.id = st.column_int32(0);
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const InputField& f = type.fields[i];
    // Column 0 is the id, so field i is read from column i + 1.
    row.values.emplace(std::string(f.key), listed_text(st, static_cast<int>(i + 1), f.kind));
  }
  return row;
}

}  // namespace

// The project is part of the condition, so an id that belongs to another project gives none, just
// like an unknown id.
Result<std::optional<InputRow>> load_input_row(Connection& conn, std::int32_t project_id, const InputType& type,
                                               std::int32_t id) {
  const std::string sql =
      "SELECT id, " + column_list(type) + " FROM " + std::string(type.table) + " WHERE project_id = ?1 AND id = ?2";
  auto st = conn.prepare(sql);
  if (!st) return fail(map_db_error(st.error()));
  st->bind_all(project_id, id);
  auto has = st->step();
  if (!has) return fail(map_db_error(has.error()));
  if (!*has) return std::optional<InputRow>();
  return std::optional<InputRow>(read_row(*st, type));
}

namespace {

// Only A to Z are folded; bytes of other characters must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

// A value above 0 and up to 1 without a percent sign is read as a fraction. So "0.5" gives 50 and
// "1" gives 100, while "0.5%" gives 0.5, "1 %" gives 1 and "50" stays 50. Results outside 0 to 100
// are refused.
Result<ColumnValue> pct_value(const InputField& field, std::string_view t) {
  const CommandError refused = CommandError::invalid(fmt::format("{} must be a percentage.", field.label));
  std::string_view s = t;
  while (!s.empty() && s.back() == '%') s.remove_suffix(1);
  // Trimming again removes the space left in a text such as "50 %" once the sign is gone.
  s = trim_unicode(s);
  auto read = parse_decimal(s);
  if (!read) return fail(refused);
  Decimal value = *read;
  // The sign is looked for in the original text, because s has already lost it.
  if (value > Decimal(0) && value <= Decimal(1) && t.find('%') == std::string_view::npos) {
    auto hundred = value.checked_mul(Decimal(100));
    if (!hundred) return fail(refused);
    value = *hundred;
  }
  if (value < Decimal(0) || value > Decimal(100)) return fail(refused);
  return ColumnValue(KV_TRY(store_s(value)));
}

// The highest number n of a reference "{prefix}n" (prefix in any letter case).
std::int64_t reference_number(std::string_view ref, std::string_view prefix) {
  ref = trim_unicode(ref);
  // A bare prefix has no number and gives 0, as does a reference with another prefix; 0 never
  // raises the highest number in use.
  if (ref.size() <= prefix.size() || !equals_ignoring_ascii_case(ref.substr(0, prefix.size()), prefix)) return 0;
  std::string_view digits = ref.substr(prefix.size());
  // Fifteen digits always fit in 64 bits, so the sum below cannot overflow. A longer number is
  // ignored, and so is one with any other character: "ew-012" gives 12, "EW-12a" gives 0.
  if (digits.size() > 15) return 0;
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Next = 1 + the larger of the row count and the highest number in use, so a
// deletion never hands out a reference that another row still holds.
Result<std::string> next_reference(Connection& conn, std::int32_t project_id, const InputType& type) {
  // The second prefix stands for every other key, so this must only be called for the two types
  // that store_input_row numbers.
  const std::string_view prefix = type.key == "early_warnings" ? "EW-" : "AV-";
  auto st = conn.prepare("SELECT ref FROM " + std::string(type.table) + " WHERE project_id = ?1");
  if (!st) return fail(map_db_error(st.error()));
  st->bind_all(project_id);
  std::int64_t count = 0, highest = 0;
  for (;;) {
    auto has = st->step();
    if (!has) return fail(map_db_error(has.error()));
    if (!*has) break;
    ++count;
    highest = std::max(highest, reference_number(st->column_text(0), prefix));
  }
  // With the rows EW-001 and EW-007 the count is 2 and the highest number 7, so the next is
  // EW-008. Three digits are a minimum width: 1000 is written in full.
  return fmt::format("{}{:03}", prefix, std::max(count, highest) + 1);
}

// A value that holds neither a number nor a text is bound as NULL; this is how empty dates,
// amounts and percentages are stored.
void bind_value(Statement& st, int index, const ColumnValue& value) {
  if (const auto* n = std::get_if<std::int64_t>(&value)) {
    st.bind(index, *n);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    st.bind(index, *s);
  } else {
    st.bind(index, nullptr);
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so the pointers find_input_type hands
// out stay valid.
const std::vector<InputType>& input_types() {
  static const std::vector<InputType> types = build_types();
  return types;
}

Result<const InputType*> find_input_type(std::string_view key) {
  for (const InputType& t : input_types()) {
    if (t.key == key) return &t;
  }
  return fail(CommandError::invalid("Unknown input type."));
}

Result<std::vector<InputRow>> load_input_rows(Connection& conn, std::int32_t project_id, const InputType& type) {
  const std::string sql =
      "SELECT id, " + column_list(type) + " FROM " + std::string(type.table) + " WHERE project_id = ?1 ORDER BY id";
  auto st = conn.prepare(sql);
  if (!st) return fail(map_db_error(st.error()));
  st->bind(1, static_cast<std::int64_t>(project_id));
  std::vector<InputRow> rows;
  for (;;) {
    auto has = st->step();
    if (!has) return fail(map_db_error(has.error()));
    if (!*has) break;
    rows.push_back(read_row(*st, type));
  }
  return rows;
}

// What an empty text means depends on the kind: text fields store it as an empty text, Select
// takes its first option, and the other kinds store NULL. Errors name the field by its label,
// since the message is meant for the person who typed the value.
Result<ColumnValue> input_column_value(const InputField& field, std::string_view text) {
  const std::string_view t = trim_unicode(text);
  switch (field.kind) {
    case Kind::Text:
    case Kind::Long:
      KV_CHECK(check_cell_chars(t, field.label));  // every row goes out to the template workbook
      return ColumnValue(std::string(t));
    case Kind::Date: {
      if (t.empty()) return ColumnValue();
      auto day = parse_input_date(t);
      if (!day) return fail(CommandError::invalid(fmt::format("{}: \"{}\" is not a date.", field.label, t)));
      return ColumnValue(calendar_date_text(*day));
    }
    case Kind::Money: {
      if (t.empty()) return ColumnValue();
      std::string plain;
      // Commas are dropped as thousands separators, so "1,250.50" is read as 1250.50.
      for (char c : t) {
        if (c != ',') plain += c;
      }
      const Decimal amount = KV_TRY(parse_number_field(plain, field.label));
      return ColumnValue(KV_TRY(store_c(amount)));
    }
    case Kind::Pct:
      if (t.empty()) return ColumnValue();
      return pct_value(field, t);
    case Kind::Int: {
      if (t.empty()) return ColumnValue();
      auto read = parse_decimal(t);
      if (!read) return fail(CommandError::invalid(fmt::format("{} must be a number.", field.label)));
      return ColumnValue(read->to_int64().value_or(0));
    }
    case Kind::Select: {
      if (t.empty()) return ColumnValue(std::string(field.options.front()));
      for (std::string_view option : field.options) {
        // The option's own spelling is stored, not the typed one: "in progress" becomes "In
        // progress".
        if (equals_ignoring_ascii_case(option, t)) return ColumnValue(std::string(option));
      }
      std::string options;
      for (std::string_view option : field.options) {
        if (!options.empty()) options += ", ";
        options += option;
      }
      return fail(CommandError::invalid(fmt::format("{} must be one of {}.", field.label, options)));
    }
  }
  return ColumnValue();
}

// Writes the whole row, not just the fields given: a field missing from the values is treated as
// an empty text, so an update clears it or sets a Select back to its first option. Callers must
// therefore send every field they want to keep. All values are converted before the SQL runs, so a
// refused value leaves the table untouched.
Result<std::int32_t> store_input_row(Connection& conn, std::int32_t project_id, const InputType& type,
                                     std::optional<std::int32_t> id, const InputValues& values) {
  InputValues row = values;
  const bool has_ref = type.key == "early_warnings" || type.key == "anticipated_variations";
  // Only a new row gets a generated reference, and only when none was typed; an update stores the
  // reference as sent, even an empty one.
  if (has_ref && !id) {
    auto ref = row.find("ref");
    if (ref == row.end() || trim_unicode(ref->second).empty()) row["ref"] = KV_TRY(next_reference(conn, project_id, type));
  }
  // A percentage sent back exactly as it is listed keeps its stored value, so
  // a stored 0.5 % is not read again as the fraction 0.5 (= 50 %).
  std::optional<InputRow> stored;
  // If the project has no such row, stored stays empty and the UPDATE below reports it as not
  // found.
  if (id) stored = KV_TRY(load_input_row(conn, project_id, type, *id));
  std::vector<ColumnValue> columns;
  columns.reserve(type.fields.size());
  for (const InputField& f : type.fields) {
    auto given = row.find(std::string(f.key));
    const std::string_view text = given == row.end() ? std::string_view() : std::string_view(given->second);
    if (f.kind == Kind::Pct && stored) {
      // The listed text carries no percent sign, so only this comparison can tell an unchanged 0.5
      // from a newly typed fraction. An empty listed text is left to the normal path, which stores
      // NULL.
      const std::string& listed = stored->values.at(std::string(f.key));
      if (!listed.empty() && trim_unicode(text) == listed) {
        columns.emplace_back(KV_TRY(store_s(*parse_decimal(listed))));
        continue;
      }
    }
    columns.push_back(KV_TRY(input_column_value(f, text)));
  }
  // With the four fields of "remarks", ?1 to ?4 are the fields and ?5 is updated_at. An update
  // then uses ?6 for the id and ?7 for the project, while an insert uses ?6 for the project. The
  // binding further down must keep to these numbers.
  const int n = static_cast<int>(type.fields.size());
  const std::string now = now_rfc3339();
  std::string sql;
  if (id) {
    sql = "UPDATE " + std::string(type.table) + " SET ";
    for (int i = 0; i < n; ++i) {
      if (i > 0) sql += ", ";
      sql += fmt::format("{} = ?{}", type.fields[i].column, i + 1);
    }
    sql += fmt::format(", updated_at = ?{} WHERE id = ?{} AND project_id = ?{}", n + 1, n + 2, n + 3);
  } else {
    sql = "INSERT INTO " + std::string(type.table) + " (" + column_list(type) + ", updated_at, project_id) VALUES (";
    for (int i = 1; i <= n + 2; ++i) sql += fmt::format("{}?{}", i > 1 ? ", " : "", i);
    sql += ")";
  }
  auto st = conn.prepare(sql);
  if (!st) return fail(map_db_error(st.error()));
  for (int i = 0; i < n; ++i) bind_value(*st, i + 1, columns[i]);
  st->bind(n + 1, now);
  if (id) {
    st->bind(n + 2, static_cast<std::int64_t>(*id));
    st->bind(n + 3, static_cast<std::int64_t>(project_id));
  } else {
    st->bind(n + 2, static_cast<std::int64_t>(project_id));
  }
  if (auto done = st->step(); !done) return fail(map_db_error(done.error()));
  if (id) {
    // SQLite raises no error when an UPDATE matches no row, so the change count is what reveals an
    // unknown id or one from another project. It must be read before another write runs on the
    // connection.
    if (conn.changes() == 0) return fail(CommandError::not_found("Row not found."));
    return *id;
  }
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> delete_input_row(Connection& conn, std::int32_t project_id, const InputType& type, std::int32_t id) {
  auto st = conn.prepare("DELETE FROM " + std::string(type.table) + " WHERE id = ?1 AND project_id = ?2");
  if (!st) return fail(map_db_error(st.error()));
  st->bind_all(id, project_id);
  if (auto done = st->step(); !done) return fail(map_db_error(done.error()));
  if (conn.changes() == 0) return fail(CommandError::not_found("Row not found."));
  return {};
}

// Builds the texts by which two rows can be recognised as the same entry, one from the main fields
// and one from the fallback fields. For an early warning with ref "EW-003" and title " Late Steel
// " they are "a:ew-003" and "b:late steel". The tags keep a reference from ever matching a title
// with the same text.
MatchKeys input_match_keys(const InputType& type, const InputValues& values) {
  InputValues keyed = values;
  for (const InputField& f : type.fields) {
    if (f.kind != Kind::Date) continue;
    auto it = keyed.find(std::string(f.key));
    if (it == keyed.end()) continue;
    // Dates are rewritten in their stored form, so the same day typed differently gives the same
    // key. A text that is not a date stays as it is and is compared as plain text.
    if (auto day = parse_input_date(it->second)) it->second = calendar_date_text(*day);
  }
  auto key_of = [&](const std::vector<std::string_view>& fields, std::string_view tag) -> std::optional<std::string> {
    if (fields.empty()) return std::nullopt;
    std::string key(tag);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto it = keyed.find(std::string(fields[i]));
      const std::string part = it == keyed.end() ? std::string() : to_lower_unicode(trim_unicode(it->second));
      // One empty part cancels the whole key; otherwise all rows with a blank reference would
      // match each other.
      if (part.empty()) return std::nullopt;
      // The separator keeps the parts apart, so "ab" with "c" and "a" with "bc" give different
      // keys.
      if (i > 0) key += '\x1f';
      key += part;
    }
    return key;
  };
  return MatchKeys{key_of(type.match_on, "a:"), key_of(type.match_fallback, "b:")};
}

}  // namespace kv::dash
