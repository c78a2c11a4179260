/*
 * Builds the model the PDF renderer lays out, without measuring or drawing anything.
 * report_render_model settles the page options against their fallbacks, then visits the blocks in
 * order; tables go through render_table, which picks the fill column and formats the cells, and
 * other blocks are copied as they are. embed_ltr_runs is a separate step on finished strings: the
 * renderer calls it afterwards, for right-to-left documents only. The functions share no state, so
 * their results depend only on their arguments.
 */
#include "export/pdf/render_model.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/utf8_text.hpp"

namespace kv {

namespace {

std::size_t scalar_count(std::string_view text) {
  // Counts the bytes that do not continue a UTF-8 sequence, so a two-byte Arabic letter counts
  // once and Arabic and English cells compare fairly.
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

bool end_aligned(ReportColKind kind) {
  return kind == ReportColKind::Money || kind == ReportColKind::Number || kind == ReportColKind::Pct;
}

ReportRow format_row(const ReportRow& row, const std::vector<ReportColumn>& columns) {
  ReportRow out;
  out.reserve(row.size());
  for (std::size_t c = 0; c < row.size(); ++c) {
    // A row keeps its own length: short rows are not padded, and cells past the last column pass
    // through unformatted.
    out.push_back(c < columns.size() ? format_report_cell(row[c], columns[c].kind) : row[c]);
  }
  return out;
}

RenderTable render_table(const ReportTable& t) {
  RenderTable out;
  const std::size_t n = t.columns.size();
  out.fill.assign(n, false);
  std::optional<std::size_t> widest;
  std::size_t widest_length = 0;
  for (std::size_t c = 0; c < n; ++c) {
    out.columns.push_back(t.columns[c].label);
    out.end_aligned.push_back(end_aligned(t.columns[c].kind));
    out.unbroken.push_back(t.columns[c].kind != ReportColKind::Text);
    if (t.columns[c].kind != ReportColKind::Text) continue;
    std::size_t longest = 0;
    for (const ReportRow& row : t.rows) {
      if (c < row.size()) longest = std::max(longest, scalar_count(row[c]));
    }
    // With longest cells of 12, 30 and 30 characters the third column wins, as >= lets a later one
    // replace an equal.
    if (!widest || longest >= widest_length) {
      widest = c;
      widest_length = longest;
    }
  }
  // Without a text column no flag is set, and the table may stay narrower than the page.
  if (widest) out.fill[*widest] = true;
  out.rows.reserve(t.rows.size());
  for (const ReportRow& row : t.rows) out.rows.push_back(format_row(row, t.columns));
  // The row indexes stay valid because rows are formatted one for one, in order.
  out.strong = t.strong;
  if (t.total) out.total = format_row(*t.total, t.columns);
  return out;
}

struct ToRender {
  RenderBlock operator()(const ReportHeading& b) const { return b; }
  RenderBlock operator()(const ReportText& b) const { return b; }
  RenderBlock operator()(const ReportFields& b) const { return b; }
  RenderBlock operator()(const ReportTable& b) const { return render_table(b); }
};

// Right-to-left scripts, whatever the character's own direction (the Arabic
// comma and question mark are neutral): a left-to-right stretch stops there.
bool right_to_left(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER: return true;
    default: break;
  }
  // The ranges also catch characters whose direction class is not right-to-left, such as the
  // extended Arabic digits from U+06F0, classed as European numbers.
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// A colon, comma, full stop or other sign that does not open a bracket or a
// quote: before a stretch's first letter or digit it belongs to the
// right-to-left text it follows.
bool leading_neutral(UChar32 c) {
  const UCharDirection d = u_charDirection(c);
  // Signs of other classes, such as a minus or a percent sign, may open a stretch, so "-5 kg"
  // keeps its minus.
  if (d != U_OTHER_NEUTRAL && d != U_COMMON_NUMBER_SEPARATOR) return false;
  const auto type = u_charType(c);
  // Straight quotes are named because their general category does not tell opening from closing.
  return type != U_START_PUNCTUATION && type != U_INITIAL_PUNCTUATION && c != '"' && c != '\'';
}

bool blank(UChar32 c) {
  const UCharDirection d = u_charDirection(c);
  // A line feed is not blank here: it is a block separator and must end the stretch.
  return d == U_WHITE_SPACE_NEUTRAL || d == U_SEGMENT_SEPARATOR;
}

}  // namespace

std::string embed_ltr_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = std::int32_t(text.size());
  // The open stretch: where its first and past its last non-blank character lie.
  std::int32_t copied = 0, first = -1, last = -1;
  bool ltr = false;
  // Copies the text up to the stretch, then the stretch between its isolate marks. Without a
  // left-to-right letter nothing is written and `copied` stays put, so those bytes go out with the
  // next copy.
  auto close = [&] {
    if (ltr) {
      out.append(text.substr(std::size_t(copied), std::size_t(first - copied)));
      out += "\u2066";
      out.append(text.substr(std::size_t(first), std::size_t(last - first)));
      out += "\u2069";
      copied = last;
    }
    first = last = -1;
    ltr = false;
  };
  for (std::int32_t at = 0; at < size;) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, size, c);
    // Ill-formed bytes and blanks neither start, extend nor end a stretch; they still reach the
    // output, which is copied by byte ranges.
    if (c < 0 || blank(c)) continue;
    if (right_to_left(c) || u_charDirection(c) == U_BLOCK_SEPARATOR) {
      close();
      continue;
    }
    if (first < 0 && leading_neutral(c)) continue;  // it stays with the text before
    if (first < 0) first = start;
    // U8_NEXT has already moved `at` past the character, so `last` is an exclusive end. After an
    // Arabic word, ": P-100." leaves the colon and blank outside and encloses "P-100.".
    last = at;
    ltr = ltr || u_charDirection(c) == U_LEFT_TO_RIGHT;
  }
  close();
  // Whatever follows the last enclosed stretch, or the whole text when there was none.
  out.append(text.substr(std::size_t(copied)));
  return out;
}

std::string format_report_cell(std::string_view text, ReportColKind kind) {
  switch (kind) {
    case ReportColKind::Money: return group_thousands(text, true);
    case ReportColKind::Number: return group_thousands(text, false);
    case ReportColKind::Pct: return text.empty() ? std::string() : std::string(text) + " %";
    case ReportColKind::Text:
    case ReportColKind::Date: break;
  }
  return std::string(text);
}

RenderModel report_render_model(const ReportDoc& doc, const PageSetup& setup) {
  RenderModel m;
  // The match is exact, so "A3" in capitals gives A4.
  m.page.paper = setup.paper == "a3"                                   ? Paper::A3
                 : setup.paper == "us-letter" || setup.paper == "letter" ? Paper::UsLetter
                                                                       : Paper::A4;
  m.page.landscape = setup.orientation == "landscape"  ? true
                     : setup.orientation == "portrait" ? false
                                                       : doc.landscape;
  m.page.margin_mm = std::clamp(setup.margin_mm, 5, 40);
  m.page.company = setup.company;
  m.page.header = setup.header.empty() ? doc.title : setup.header;
  m.page.footer = setup.footer;
  m.author = setup.company.empty() ? "Korvata" : setup.company;
  // Blankness is tested on a trimmed copy, but the path is kept untrimmed. Without a logo the
  // renderer prints the company name in its place.
  if (setup.logo && !trim_unicode(*setup.logo).empty()) m.logo = setup.logo;
  m.title = doc.title;
  m.subtitle = doc.subtitle;
  m.project = doc.project;
  m.currency = doc.currency;
  m.date = doc.date;
  m.rtl = doc.lang == "ar";
  m.blocks.reserve(doc.blocks.size());
  for (const ReportBlock& block : doc.blocks) m.blocks.push_back(std::visit(ToRender{}, block));
  return m;
}

}  // namespace kv
