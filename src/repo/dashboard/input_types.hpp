#pragma once
// The manual inputs of the cost dashboard: the catalogue of the five input
// types (early warnings, anticipated variations, areas of concern, remarks,
// other information), their one reader and their one writer. Every SQL name
// comes from the catalogue; values are always bound.
#include "repo/record.hpp"
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::dash {

// How a field is edited, stored and listed (wire texts in lower case).
enum class Kind { Text, Long, Date, Money, Pct, Int, Select };

struct InputField {
  std::string_view key;
  std::string_view label;  // also the field's column header in the template
  Kind kind = Kind::Text;
  std::vector<std::string_view> options;  // select fields only, first = blank's value
  std::string_view column;
};

struct InputType {
  std::string_view key;
  std::string_view label;  // also the type's sheet name in the template
  std::string_view table;
  std::vector<InputField> fields;
  std::vector<std::string_view> match_on;        // field keys identifying an uploaded row
  std::vector<std::string_view> match_fallback;  // used when the match_on fields are blank
};

// The five types, in their fixed order.
const std::vector<InputType>& input_types();

// The type of exactly that key; invalid "Unknown input type." otherwise.
Result<const InputType*> find_input_type(std::string_view key);

using InputValues = std::map<std::string, std::string>;

// A stored row as listed: every field key present, in its text form (money
// with two decimals, pct without trailing zeros, int in digits, null as "").
struct InputRow {
  std::int32_t id = 0;
  InputValues values;
};

// The project's rows of the type, by ascending id.
Result<std::vector<InputRow>> load_input_rows(Connection& conn, std::int32_t project_id, const InputType& type);

// One row of the project by id; none when the project has no such row.
Result<std::optional<InputRow>> load_input_row(Connection& conn, std::int32_t project_id, const InputType& type,
                                               std::int32_t id);

// A column value as bound: NULL, an integer or a text.
using ColumnValue = std::variant<std::monostate, std::int64_t, std::string>;

// The column value of one field's text, or the field's refusal.
Result<ColumnValue> input_column_value(const InputField& field, std::string_view text);

// Inserts (no id) or updates (id of a row of the project; else notFound
// "Row not found.") one row from its texts. A new early warning or anticipated
// variation without a Ref. gets the next automatic one. Runs inside the
// caller's transaction: no access, version or audit here.
Result<std::int32_t> store_input_row(Connection& conn, std::int32_t project_id, const InputType& type,
                                     std::optional<std::int32_t> id, const InputValues& values);

// Removes one row of the project; notFound "Row not found." when it is none of its rows.
Result<void> delete_input_row(Connection& conn, std::int32_t project_id, const InputType& type, std::int32_t id);

// The keys by which an uploaded row finds the stored row it updates:
// "a:" + the match_on texts, "b:" + the fallback texts (trimmed, lower case,
// dates as YYYY-MM-DD, joined by U+001F); none when any part is blank.
struct MatchKeys {
  std::optional<std::string> primary;
  std::optional<std::string> fallback;
};
MatchKeys input_match_keys(const InputType& type, const InputValues& values);

// Wire forms: {key, label, fields:[{key, label, kind, options}]} and {id, values}.

}  // namespace kv::dash

namespace kv {

inline constexpr EnumTexts<dash::Kind, 7> kInputKindTexts{
    "InputKind",
    {{{dash::Kind::Text, "text"}, {dash::Kind::Long, "long"}, {dash::Kind::Date, "date"}, {dash::Kind::Money, "money"},
      {dash::Kind::Pct, "pct"}, {dash::Kind::Int, "int"}, {dash::Kind::Select, "select"}}}};

template <>
struct Describe<dash::InputField> {
  using T = dash::InputField;
  static constexpr std::string_view path = "repo::dash_inputs::InputField";
  static constexpr auto fields = std::tuple{Field{"key", &T::key}, Field{"label", &T::label},
                                            Field{"kind", &T::kind, {}, AsEnum<kInputKindTexts>{}},
                                            Field{"options", &T::options}};
  static constexpr auto other_members = std::tuple{&T::column};  // where the value is stored
};
template <>
struct Describe<dash::InputType> {
  using T = dash::InputType;
  static constexpr std::string_view path = "repo::dash_inputs::InputType";
  static constexpr auto fields =
      std::tuple{Field{"key", &T::key}, Field{"label", &T::label}, Field{"fields", &T::fields}};
  // Where the rows are stored and how an upload finds them.
  static constexpr auto other_members = std::tuple{&T::table, &T::match_on, &T::match_fallback};
};
template <>
struct Describe<dash::InputRow> {
  static constexpr std::string_view path = "repo::dash_inputs::InputRow";
  static constexpr auto fields = std::tuple{Field{"id", &dash::InputRow::id}, Field{"values", &dash::InputRow::values}};
};

}  // namespace kv
