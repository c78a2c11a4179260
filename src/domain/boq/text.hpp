#pragma once
// Text rules of BOQ cells: character counts for the length limits, 32-bit
// integer reading of ids typed into cells, and find and replace in one cell.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::boq {

// The number of Unicode scalar values of UTF-8 text (a byte that is not valid
// UTF-8 counts as one).
std::size_t char_count(std::string_view text);

// A 32-bit signed decimal integer: an optional "+" or "-", then digits only;
// nothing else (no spaces) and nothing out of range.
std::optional<std::int32_t> read_int32(std::string_view text);

// The text fields that find and replace may search, by their cell keys.
inline constexpr std::array<std::string_view, 6> kFindReplaceFields = {"description", "ref",     "unit",
                                                                        "section",     "remarks", "activityCode"};
bool is_find_replace_field(std::string_view key);

// The new text of a cell after replacing `find` (not empty) by `replace`:
// whole cell: the text equal to `find` (equal lower-case forms without
// match_case) becomes `replace`; otherwise every occurrence, left to right and
// without overlap, is replaced; without match_case occurrences are found on
// the lower-case forms, the text between them keeps its case and each
// replacement takes the case pattern of its match (all lower, all upper, a
// capital then lower; as typed for a mixed or letterless match). A cell
// without a match comes back unchanged.
std::string replace_in_cell(std::string_view text, std::string_view find, std::string_view replace, bool match_case,
                            bool whole_cell);

// The same replacement made ready once for many cells.
class CellReplacer {
 public:
  CellReplacer(std::string find, std::string replace, bool match_case, bool whole_cell);
  // The cell's new text; none when it would stay as it is.
  std::optional<std::string> operator()(std::string_view text) const;

 private:
  std::optional<std::string> lowered_match(std::string_view text) const;
  const std::string& cased(std::string_view match) const;
  std::string find_;
  std::string replace_;
  std::string lower_, upper_, title_;  // the replacement in each case pattern
  bool match_case_;
  bool whole_cell_;
  std::u32string wanted_;     // the lower-case form of find
  std::string wanted_ascii_;  // the same when every character of it is ASCII, else empty
};

}  // namespace kv::boq
