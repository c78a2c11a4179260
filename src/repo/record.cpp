/*
 * Holds the parts of the record templates that need no type parameter: storage for derived
 * notations, the column check of the row readers, the splitting of joined texts, the wording of
 * refusals and the comparison of twins. Kept texts and the twin list live in function-local
 * statics, so they can be used by constructors that run before main.
 */
#include "repo/record.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <fmt/format.h>
#include <sqlite3.h>

// Set by the build: on in every build but a release one.
#ifndef KORVATA_ROW_CHECKS
#define KORVATA_ROW_CHECKS 1
#endif

namespace kv {

namespace record_detail {

// Equal texts share one stored copy. The deque matters: appending never moves its elements,
// whereas a growing vector would move the strings and leave earlier views dangling.
std::string_view keep_text(std::string text) {
  static std::mutex guard;
  static std::deque<std::string> kept;
  std::lock_guard lock(guard);
  for (const std::string& one : kept) {
    if (one == text) return one;
  }
  return kept.emplace_back(std::move(text));
}

void check_row_columns(const Statement& row, std::string_view record, int first, int count, bool whole) {
#if KORVATA_ROW_CHECKS
  const int columns = sqlite3_column_count(row.handle());
  // With first 2 and count 3, a whole row needs exactly 5 columns and a partial one at least 5.
  if (whole ? columns == first + count : columns >= first + count) return;
  const std::string text =
      fmt::format("row reader: `{}` takes {} columns{}, the statement has {}\n", record, count,
                  first == 0 ? std::string() : fmt::format(" from column {}", first), columns);
  std::fputs(text.c_str(), stderr);
  std::abort();
#endif
}

std::vector<std::string> joined_texts(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    // The end of the text acts as a last comma, so the final item takes the same path and start
    // then passes the size, ending the loop. "a,,b" gives a and b; an empty text gives no items.
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace record_detail

bool row_checks_built_in() { return KORVATA_ROW_CHECKS != 0; }


std::string unknown_variant_text(std::string_view text, const std::vector<std::string_view>& variants) {
  std::string listed;
  if (variants.size() == 1) {
    listed = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    listed = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    listed = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) listed += fmt::format("{}`{}`", i ? ", " : "", variants[i]);
  }
  return fmt::format("unknown variant `{}`, expected {}", text, listed);
}

// Reports only the first difference. Fields are compared by position, so the same keys in another
// order do not match; labels and docs are not compared.
std::optional<std::string> twin_mismatch(const NamedType& registered, const NamedType& twin) {
  if (registered.kind != NamedType::Kind::Record) return fmt::format("`{}` is not registered as a record", twin.name);
  // Equal counts must be established first, as the loop indexes both lists with the twin's
  // positions.
  if (registered.fields.size() != twin.fields.size()) {
    return fmt::format("`{}` has {} fields, its registration {}", twin.name, twin.fields.size(),
                       registered.fields.size());
  }
  for (std::size_t i = 0; i < twin.fields.size(); ++i) {
    const FieldDesc& a = registered.fields[i];
    const FieldDesc& b = twin.fields[i];
    if (a.name != b.name) return fmt::format("`{}` field {} is `{}`, its registration's `{}`", twin.name, i, b.name, a.name);
    if (type_notation(registered.field_types[i]) != type_notation(twin.field_types[i])) {
      return fmt::format("`{}.{}` is {}, its registration's {}", twin.name, b.name, type_notation(twin.field_types[i]),
                         type_notation(registered.field_types[i]));
    }
    if (a.optional != b.optional) return fmt::format("`{}.{}` differs from its registration in being optional", twin.name, b.name);
  }
  return std::nullopt;
}

namespace {
// Built on first use, so twins declared in other source files can register in whatever order
// static initialisation runs.
std::vector<NamedType (*)()>& twins() {
  static std::vector<NamedType (*)()> list;
  return list;
}
}  // namespace

// Keeps only the function, so the record is not described until a reader of the list calls it.
RecordTwin::RecordTwin(NamedType (*describe)()) { twins().push_back(describe); }

const std::vector<NamedType (*)()>& recorded_twins() { return twins(); }

}  // namespace kv
