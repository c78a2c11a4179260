/*
 * Turns the text rows of workbook sheets into per-type counts of new and updated rows and, when
 * applying, writes them through store_input_row. Each input type goes through the same steps: find
 * its sheet, find a header row near the top, index the stored rows by match key, then pair the
 * rows below the header with stored ids or with earlier rows of the same sheet. A dry run follows
 * the same pairing without writing, so it yields the same counts. A refused row ends the whole
 * call with rows before it already written, so the caller has to roll back.
 */
#include "repo/dashboard/input_upload.hpp"

#include <deque>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "repo/dashboard/input_types.hpp"

namespace kv::dash {

namespace {

const TypeRegistration kUploadSummaryType{described_type<UploadSummary>()};

// Compared with a row's sheet index, not its position in the list, which leaves out empty rows:
// indexes 0 to 9 are searched.
constexpr std::size_t kHeaderSearchRows = 10;

// Folds A to Z alone; other bytes, such as those of accented UTF-8 letters, must be equal.
bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

const InputSheet* sheet_of(const std::vector<InputSheet>& sheets, const InputType& type) {
  for (const InputSheet& s : sheets) {
    const std::string_view name = trim_unicode(s.name);
    if (same_ascii_case(name, type.label) || same_ascii_case(name, type.key)) return &s;
  }
  return nullptr;
}

// column -> field index, for one candidate header row.
std::map<std::size_t, std::size_t> header_mapping(const InputType& type, const TextRow& row) {
  std::map<std::size_t, std::size_t> mapping;
  for (const TextCell& cell : row.cells) {
    const std::string_view text = trim_unicode(cell.text);
    for (std::size_t f = 0; f < type.fields.size(); ++f) {
      if (same_ascii_case(text, type.fields[f].label) || same_ascii_case(text, type.fields[f].key)) {
        mapping.emplace(cell.col, f);
        break;
      }
    }
  }
  return mapping;
}

// The fallback counts only when the primary key is missing; a primary key that finds nothing is
// not retried with the fallback.
std::optional<std::string> key_of(const MatchKeys& keys) { return keys.primary ? keys.primary : keys.fallback; }

}  // namespace

Result<std::vector<UploadSummary>> upload_input_sheets(Connection& conn, std::int32_t project_id,
                                                       const std::vector<InputSheet>& sheets, bool apply) {
  std::vector<UploadSummary> out;
  for (const InputType& type : input_types()) {
    const InputSheet* sheet = sheet_of(sheets, type);
    if (!sheet) continue;
    std::optional<std::size_t> header;
    std::map<std::size_t, std::size_t> mapping;
    for (std::size_t r = 0; r < sheet->rows.size() && sheet->rows[r].index < kHeaderSearchRows; ++r) {
      auto candidate = header_mapping(type, sheet->rows[r]);
      // One recognised cell is not enough, so a title row whose single cell reads like a label is
      // passed over.
      if (candidate.size() >= 2) {
        header = r;
        mapping = std::move(candidate);
        break;
      }
    }
    if (!header) continue;
    // Stored rows that share a key are paired with the sheet's rows of that
    // key in id order, so a round trip of the template updates each of them once.
    std::map<std::string, std::deque<std::int32_t>> stored;
    for (const InputRow& row : KV_TRY(load_input_rows(conn, project_id, type))) {
      const MatchKeys keys = input_match_keys(type, row.values);
      // A row is listed under both its keys, as an uploaded row may offer either; the "a:" and
      // "b:" prefixes keep the two apart.
      if (keys.primary) stored[*keys.primary].push_back(row.id);
      if (keys.fallback) stored[*keys.fallback].push_back(row.id);
    }
    // Holds the id last written for a key, or no id in a dry run. That is why is_match is kept
    // apart from matched.
    std::map<std::string, std::optional<std::int32_t>> uploaded;
    UploadSummary summary{std::string(type.key), std::string(type.label), 0, 0};
    for (std::size_t r = *header + 1; r < sheet->rows.size(); ++r) {
      const TextRow& cells = sheet->rows[r];
      InputValues values;
      bool blank = true;
      for (const auto& [column, field] : mapping) {
        std::string text = cells.at(column);
        if (!trim_unicode(text).empty()) blank = false;
        values[std::string(type.fields[field].key)] = std::move(text);
      }
      if (blank) continue;
      const std::optional<std::string> key = key_of(input_match_keys(type, values));
      std::optional<std::int32_t> matched;
      bool is_match = false;
      if (key) {
        // With stored ids 3 and 8 under one key, the first sheet row takes 3, the second 8, and a
        // third falls to `uploaded` and updates 8 again: three updates, none created.
        if (auto s = stored.find(*key); s != stored.end() && !s->second.empty()) {
          matched = s->second.front();
          is_match = true;
          // A stored row is paired once; its other key no longer finds it.
          const std::int32_t taken = s->second.front();
          for (auto& [k, ids] : stored) std::erase(ids, taken);
        } else if (auto u = uploaded.find(*key); u != uploaded.end()) {
          matched = u->second;
          is_match = true;
        }
      }
      if (is_match) {
        ++summary.updates;
      } else {
        ++summary.created;
      }
      if (!apply) {
        if (key) uploaded.try_emplace(*key, std::nullopt);
        continue;
      }
      InputValues merged = values;
      if (matched) {
        if (auto row = KV_TRY(load_input_row(conn, project_id, type, *matched))) {
          // Starting from the stored texts keeps the fields whose columns the sheet lacks. A
          // mapped column with a blank cell still overwrites.
          merged = row->values;
          for (auto& [k, text] : values) merged[k] = text;
        }
      }
      auto written = store_input_row(conn, project_id, type, matched, merged);
      if (!written) {
        return fail(CommandError::invalid(
            fmt::format("{} row {}: {}", type.label, cells.index + 1, command_error_text(written.error()))));
      }
      if (key) uploaded[*key] = *written;
    }
    out.push_back(std::move(summary));
  }
  if (out.empty()) {
    return fail(CommandError::invalid(
        "No sheet named after an input type (e.g. \"Early warnings\") with a matching header row was found."));
  }
  return out;
}


}  // namespace kv::dash
