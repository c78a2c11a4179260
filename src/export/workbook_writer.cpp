/*
 * Wraps libxlsxwriter for the exporters. A Workbook owns the library handle and a staged output
 * file, and hands out sheets and formats that live as long as that handle. A sheet is started with
 * begin_sheet, filled through the cell writers, which also track the width each column needs, and
 * closed with finish_sheet, which applies those widths. save() then has the library write the file
 * and commits it to its destination. Library status codes are turned into WriteResult errors on
 * the way.
 */
#include "export/workbook_writer.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <unordered_set>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv::xlsx {

namespace {

constexpr lxw_color_t kOlive = 0x4B5832;

WriteError error_of(lxw_error code) { return WriteError{lxw_strerror(code)}; }

// Both limits are inclusive. The cell writers test this before narrowing the column to lxw_col_t,
// where a large value would otherwise wrap round to another column.
bool in_sheet(std::uint32_t row, std::uint32_t col) { return row <= kMaxRow && col <= kMaxCol; }

// Functions added to Excel after 2007: stored as "_xlfn.NAME".
constexpr std::string_view kFutureFunctions[] = {
    "ACOT", "ACOTH", "AGGREGATE", "ARABIC", "ARRAYTOTEXT", "BASE", "BETA.DIST", "BETA.INV", "BINOM.DIST",
    "BINOM.DIST.RANGE", "BINOM.INV", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT", "BITXOR", "CEILING.MATH",
    "CEILING.PRECISE", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHISQ.TEST", "COMBINA",
    "CONCAT", "CONFIDENCE.NORM", "CONFIDENCE.T", "COT", "COTH", "COVARIANCE.P", "COVARIANCE.S", "CSC", "CSCH",
    "DAYS", "DECIMAL", "ECMA.CEILING", "ERF.PRECISE", "ERFC.PRECISE", "EXPON.DIST", "F.DIST", "F.DIST.RT", "F.INV",
    "F.INV.RT", "F.TEST", "FILTERXML", "FLOOR.MATH", "FLOOR.PRECISE", "FORECAST.ETS", "FORECAST.ETS.CONFINT",
    "FORECAST.ETS.SEASONALITY", "FORECAST.ETS.STAT", "FORECAST.LINEAR", "FORMULATEXT", "GAMMA", "GAMMA.DIST",
    "GAMMA.INV", "GAMMALN.PRECISE", "GAUSS", "HYPGEOM.DIST", "IFNA", "IFS", "IMAGE", "IMCOSH", "IMCOT", "IMCSC",
    "IMCSCH", "IMSEC", "IMSECH", "IMSINH", "IMTAN", "ISFORMULA", "ISOMITTED", "ISOWEEKNUM", "LET", "LOGNORM.DIST",
    "LOGNORM.INV", "MAXIFS", "MINIFS", "MODE.MULT", "MODE.SNGL", "MUNIT", "NEGBINOM.DIST", "NETWORKDAYS.INTL",
    "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "NUMBERVALUE", "PDURATION", "PERCENTILE.EXC",
    "PERCENTILE.INC", "PERCENTRANK.EXC", "PERCENTRANK.INC", "PERMUTATIONA", "PHI", "POISSON.DIST", "QUARTILE.EXC",
    "QUARTILE.INC", "QUERYSTRING", "RANK.AVG", "RANK.EQ", "RRI", "SEC", "SECH", "SHEET", "SHEETS", "SKEW.P",
    "STDEV.P", "STDEV.S", "SWITCH", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV", "T.INV.2T", "T.TEST", "TEXTAFTER",
    "TEXTBEFORE", "TEXTJOIN", "UNICHAR", "UNICODE", "VALUETOTEXT", "VAR.P", "VAR.S", "WEBSERVICE", "WEIBULL.DIST",
    "WORKDAY.INTL", "XOR", "Z.TEST"};

// Functions that return dynamic arrays; FILTER and SORT also carry "_xlws.".
constexpr std::string_view kDynamicFunctions[] = {
    "ANCHORARRAY", "BYCOL",  "BYROW",  "CHOOSECOLS", "CHOOSEROWS", "DROP",     "EXPAND",   "FILTER",
    "HSTACK",      "LAMBDA", "MAKEARRAY", "MAP",     "RANDARRAY",  "REDUCE",   "SCAN",     "SEQUENCE",
    "SINGLE",      "SORT",   "SORTBY", "TAKE",       "TEXTSPLIT",  "TOCOL",    "TOROW",    "UNIQUE",
    "VSTACK",      "WRAPCOLS", "WRAPROWS", "XLOOKUP", "XMATCH"};

// Dots and underscores belong to a name, so T.DIST.2T and an already prefixed _xlfn.IFNA are each
// read as one piece.
bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return out;
}

// Looked up by hash: every formula cell asks for each of its functions.
bool future_function(std::string_view upper) {
  // Built on the first call and kept; the views point at string literals, which last as long as
  // the program.
  static const std::unordered_set<std::string_view> names(std::begin(kFutureFunctions), std::end(kFutureFunctions));
  return names.count(upper) != 0;
}

bool dynamic_function(std::string_view upper) {
  static const std::unordered_set<std::string_view> names(std::begin(kDynamicFunctions), std::end(kDynamicFunctions));
  return names.count(upper) != 0;
}

// Calls each function name of the formula (outside string literals and quoted
// sheet names) with (name, start offset).
template <class Visit>
void for_each_function(std::string_view f, Visit&& visit) {
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      char q = c;
      ++i;
      while (i < f.size()) {
        // A doubled quote is an escaped one and does not end the literal: "a""b" is skipped as a
        // whole. An unclosed literal runs to the end of the formula, and nothing after its opening
        // quote is visited.
        if (f[i] == q) {
          if (i + 1 < f.size() && f[i + 1] == q) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
      continue;
    }
    if (name_char(c)) {
      std::size_t start = i;
      while (i < f.size() && name_char(f[i])) ++i;
      // A name counts as a function only when the parenthesis follows directly. In SUM(A1) the
      // visitor gets SUM at offset 0, and A1 is passed over.
      if (i < f.size() && f[i] == '(') visit(f.substr(start, i - start), start);
      continue;
    }
    ++i;
  }
}

std::string_view strip_formula(std::string_view formula) {
  // The braces have to come off before the equals sign, which stands inside them: {=SUM(A1:A3)}
  // becomes SUM(A1:A3). The result is a view into the caller's text.
  if (formula.size() >= 2 && formula.front() == '{' && formula.back() == '}') {
    formula = formula.substr(1, formula.size() - 2);
  }
  while (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  return formula;
}

double plain_to_double(const std::string& text) {
  double value = 0;
  // from_chars ignores the locale, so the decimal point is read the same on every machine. Text
  // that is out of range or only partly a number gives 0.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

WriteResult<> check(int lxw_status) {
  const auto code = static_cast<lxw_error>(lxw_status);
  if (code != LXW_NO_ERROR) return tl::unexpected(error_of(code));
  return {};
}

// --- Workbook -------------------------------------------------------------------

WriteResult<Workbook> Workbook::create(const std::filesystem::path& path) {
  // The library is given the staging path, so the file it writes reaches the destination only
  // through the commit in save().
  StagedFile file(path);
  lxw_workbook* wb = workbook_new(file.staging().string().c_str());
  if (!wb) return tl::unexpected(error_of(LXW_ERROR_MEMORY_MALLOC_FAILED));
  return Workbook(wb, std::move(file));
}

Workbook::Workbook(Workbook&& other) noexcept
    : workbook_(other.workbook_), file_(std::move(other.file_)), used_(std::move(other.used_)) {
  // Leaves one owner of the handle; otherwise both destructors would free it.
  other.workbook_ = nullptr;
}

Workbook::~Workbook() {
  // Reached with a handle only when save() was not called, for instance after an early error
  // return. Freeing releases the memory without writing the workbook.
  if (workbook_) lxw_workbook_free(workbook_);
}

lxw_format* Workbook::base_format() {
  // Each call adds a new format, so callers can change theirs without affecting other cells. The
  // workbook owns it.
  lxw_format* f = workbook_add_format(workbook_);
  format_set_font_name(f, "Arial");
  format_set_font_size(f, 10);
  return f;
}

WriteResult<lxw_worksheet*> Workbook::add_sheet(std::string_view wished) {
  return add_named_sheet(unique_sheet_name(wished, used_));
}

WriteResult<lxw_worksheet*> Workbook::add_named_sheet(const std::string& name) {
  // The name is used as given and not recorded in used_; the caller obtains it from
  // unique_sheet_name or records it itself.
  lxw_worksheet* ws = workbook_add_worksheet(workbook_, name.c_str());
  if (!ws) {
    // The library reports failure just as a null pointer, so the name is validated again to learn
    // the reason. If the name itself is valid, a general parameter error is returned.
    lxw_error why = workbook_validate_sheet_name(workbook_, name.c_str());
    return tl::unexpected(error_of(why == LXW_NO_ERROR ? LXW_ERROR_PARAMETER_VALIDATION : why));
  }
  return ws;
}

WriteResult<> Workbook::save() {
  lxw_workbook* wb = workbook_;
  workbook_ = nullptr;  // workbook_close frees it whatever the outcome
  // A second save ends here with an error, as does saving a workbook that was moved from.
  if (!wb) return tl::unexpected(WriteError{"The workbook was already saved."});
  // Closing writes the file, so it has to succeed before the commit; on failure the commit is not
  // reached.
  auto closed = check(workbook_close(wb));
  if (!closed) return closed;
  if (std::error_code ec = file_.commit()) {
    return tl::unexpected(WriteError{"Error creating output xlsx file. " + ec.message()});
  }
  return {};
}

WorkbookStyles workbook_styles(Workbook& workbook) {
  // These formats belong to the given workbook: they cannot be used in another one or after
  // save().
  WorkbookStyles s;
  s.title = workbook.base_format();
  format_set_font_size(s.title, 14);
  format_set_bold(s.title);
  format_set_font_color(s.title, kOlive);

  s.header = workbook.base_format();
  format_set_bold(s.header);
  format_set_font_color(s.header, LXW_COLOR_WHITE);
  format_set_pattern(s.header, LXW_PATTERN_SOLID);
  format_set_bg_color(s.header, kOlive);
  format_set_align(s.header, LXW_ALIGN_VERTICAL_CENTER);
  format_set_text_wrap(s.header);

  s.text = workbook.base_format();
  s.money = workbook.base_format();
  format_set_num_format(s.money, "#,##0.00");
  s.money_total = workbook.base_format();
  format_set_bold(s.money_total);
  format_set_num_format(s.money_total, "#,##0.00");
  s.quantity = workbook.base_format();
  format_set_num_format(s.quantity, "#,##0.0000");
  s.percent = workbook.base_format();
  format_set_num_format(s.percent, "0.0%");
  s.date = workbook.base_format();
  format_set_num_format(s.date, "yyyy-mm-dd");
  return s;
}

// --- Names and text -----------------------------------------------------------------

double text_width(std::string_view text) {
  std::size_t longest = 0;
  bool any_line = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The carriage return is dropped only in front of a line feed, where it is part of the line
    // ending.
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    std::size_t chars = 0;
    // UTF-8 continuation bytes are left out, so an accented letter of two bytes counts as one
    // character.
    for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
    longest = std::max(longest, chars);
    any_line = true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (!any_line) return 2.0;
  // The longest line decides: "ab" above "cde" gives 3 × 1.1 + 2 = 5.3.
  return static_cast<double>(longest) * 1.1 + 2.0;
}

std::string unique_sheet_name(std::string_view wished, UsedSheetNames& used) {
  std::string name = clean_text(wished);
  for (char& c : name) {
    // Excel does not accept these characters in a sheet name.
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\') c = '-';
  }
  // Excel also refuses a name that begins or ends with an apostrophe, so they are stripped after
  // the white space around them.
  std::string_view view = trim_unicode(name);
  while (!view.empty() && view.front() == '\'') view.remove_prefix(1);
  while (!view.empty() && view.back() == '\'') view.remove_suffix(1);
  // A remainder of nothing but white space (from "' '") counts as nothing too.
  std::string base = trim_unicode(view).empty() ? std::string("Sheet") : std::string(view);

  // Shortening can bring an inner apostrophe to the end, so the end is stripped once more.
  auto cut = [&](std::size_t chars) {
    std::string_view s = first_chars(base, chars);
    while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
    return std::string(s);
  };
  // Excel allows 31 characters in a sheet name.
  std::string candidate = cut(31);
  // Excel treats names that differ only in case as the same, hence the lower-case lookup. If
  // "Items" is taken, the next tries are "Items (2)" and "Items (3)".
  for (std::size_t n = 2; used.count(to_lower_unicode(candidate)); ++n) {
    std::string suffix = " (" + std::to_string(n) + ")";
    // The base is shortened to make room for the suffix: " (2)" has 4 characters, which leaves 27.
    candidate = std::string(first_chars(base, 31 - suffix.size())) + suffix;
  }
  used.insert(to_lower_unicode(candidate));
  return candidate;
}

std::string column_letters(std::uint32_t col) {
  std::string letters;
  std::uint64_t n = static_cast<std::uint64_t>(col) + 1;
  while (n > 0) {
    // Column letters have no zero digit, so 1 is taken off before each division. Column 27 starts
    // as 28: 27 % 26 gives B and leaves 1, which then gives A, so the result is AB.
    --n;
    letters.insert(letters.begin(), char('A' + n % 26));
    n /= 26;
  }
  return letters;
}

std::string cell_ref(std::uint32_t row, std::uint32_t col) {
  // Takes zero-based indexes: row 2, column 9 is J3.
  return column_letters(col) + std::to_string(static_cast<std::uint64_t>(row) + 1);
}

Decimal decimal_or_zero(std::string_view text) {
  // A parse failure is not reported; callers cannot tell it from a real 0.
  auto d = parse_decimal(text);
  return d ? *d : Decimal(0);
}

namespace {

// expand_future_functions of the formula into `out`, its room reused.
void expand_future_functions_into(std::string& out, std::string_view formula) {
  std::string_view f = strip_formula(formula);
  // The formula is still read after this, so `out` must not be the string it points into.
  out.clear();
  // One prefix anywhere marks the formula as already prepared, and it is copied unchanged so that
  // no prefix is doubled.
  if (f.find("_xlfn.") != std::string_view::npos) {
    out.assign(f);
    return;
  }
  // Marks how far the formula has been copied. For 1+IFNA(A1,0) the visitor appends "1+" and the
  // prefix, and the final append adds the rest, giving 1+_xlfn.IFNA(A1,0).
  std::size_t copied = 0;
  for_each_function(f, [&](std::string_view name, std::size_t start) {
    std::string upper = upper_ascii(name);
    const char* prefix = nullptr;
    // Tested first because both names are also in the dynamic table, which would give them the
    // shorter prefix.
    if (upper == "FILTER" || upper == "SORT") prefix = "_xlfn._xlws.";
    else if (future_function(upper) || dynamic_function(upper)) prefix = "_xlfn.";
    if (!prefix) return;
    out.append(f.substr(copied, start - copied));
    out += prefix;
    copied = start;
  });
  out.append(f.substr(copied));
}

}  // namespace

std::string expand_future_functions(std::string_view formula) {
  std::string out;
  expand_future_functions_into(out, formula);
  return out;
}

bool uses_dynamic_array(std::string_view formula) {
  bool found = false;
  for_each_function(strip_formula(formula), [&](std::string_view name, std::size_t) {
    std::string upper = upper_ascii(name);
    // Accepts formulas with or without prefixes. The longer one is tried first: removing "_XLFN."
    // from _XLFN._XLWS.SORT would leave _XLWS.SORT, which is in no table.
    for (std::string_view prefix : {"_XLFN._XLWS.", "_XLFN."}) {
      if (upper.starts_with(prefix)) upper.erase(0, prefix.size());
    }
    found = found || dynamic_function(upper);
  });
  return found;
}

// --- Sheets -----------------------------------------------------------------------

void widen_column(SheetWriter& sheet, std::uint32_t col, double needed) {
  if (col > kMaxCol) return;
  // Grows on demand; columns skipped over start at the minimum width. A width can only increase
  // from there.
  if (sheet.widths.size() <= col) sheet.widths.resize(col + 1, kMinColumnWidth);
  sheet.widths[col] = std::max(sheet.widths[col], needed);
}

WriteResult<SheetWriter> begin_sheet(lxw_worksheet* worksheet, const WorkbookStyles& styles, std::string_view title,
                                     const std::vector<std::string>& headers) {
  // Keeps the address of the styles, so the caller must keep them alive until the last cell is
  // written.
  SheetWriter sheet{{}, worksheet, &styles};
  std::string clean_title = clean_text(title);
  if (!clean_title.empty()) {
    if (auto r = check(worksheet_write_string(worksheet, 0, 0, clean_title.c_str(), styles.title)); !r) {
      return tl::unexpected(r.error());
    }
  }
  if (headers.size() > kMaxCol + 1) return tl::unexpected(error_of(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string text = clean_text(headers[i]);
    auto col = static_cast<lxw_col_t>(i);
    if (auto r = check(worksheet_write_string(worksheet, 1, col, text.c_str(), styles.header)); !r) {
      return tl::unexpected(r.error());
    }
    // Headers count towards the widths but the title does not, so a long title does not stretch
    // the first column.
    widen_column(sheet, static_cast<std::uint32_t>(i), text_width(text));
  }
  // Keeps the title and header rows in view while scrolling. The settings below print one page
  // wide and as many pages long as needed, with the header row repeated on each.
  worksheet_freeze_panes(worksheet, 2, 0);
  worksheet_set_landscape(worksheet);
  worksheet_fit_to_pages(worksheet, 1, 0);
  if (auto r = check(worksheet_repeat_rows(worksheet, 1, 1)); !r) return tl::unexpected(r.error());
  return sheet;
}

WriteResult<> write_text_cell(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, std::string_view text) {
  if (!in_sheet(row, col)) return tl::unexpected(error_of(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  // The cleaned text goes into a buffer shared by the cell writers, so it is valid only until the
  // next cell.
  std::string& clean = sheet.scratch;
  clean_text_into(clean, text);
  widen_column(sheet, col, text_width(clean));
  // Nothing is stored for empty text, so the cell is truly blank and formulas that test it against
  // "" see it so.
  if (clean.empty()) return {};
  return check(worksheet_write_string(sheet.worksheet, row, static_cast<lxw_col_t>(col), clean.c_str(),
                                      sheet.styles->text));
}

WriteResult<> write_number_cell(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, const Decimal& value,
                                lxw_format* format) {
  if (!in_sheet(row, col)) return tl::unexpected(error_of(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  std::string plain = value.to_plain_string();
  // The extra 3 leaves room for separators and decimals added by the number format. 1234567 has 7
  // characters, but as money it shows 1,234,567.00 with 12; the width is 7 × 1.1 + 2 + 3 = 12.7.
  widen_column(sheet, col, text_width(plain) + 3.0);
  return check(worksheet_write_number(sheet.worksheet, row, static_cast<lxw_col_t>(col), plain_to_double(plain),
                                      format));
}

// The formula must not be a view of sheet.scratch, which is overwritten while the formula is still
// being read.
WriteResult<> write_formula_cell(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, std::string_view formula,
                                 const Decimal& cached, lxw_format* format) {
  if (!in_sheet(row, col)) return tl::unexpected(error_of(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  // Trailing zeros change the width, not the value read.
  const std::string plain = cached.to_plain_string();
  widen_column(sheet, col, text_width(plain) + 3.0);
  std::string& stored = sheet.scratch;
  // Without a parenthesis the formula calls no function: nothing to prefix.
  const std::string_view bare = strip_formula(formula);
  const bool calls = bare.find('(') != std::string_view::npos;
  if (calls) expand_future_functions_into(stored, formula);
  else stored.assign(bare);
  // Stored beside the formula, this is what a reader shows if it does not recalculate.
  double result = plain_to_double(plain);
  auto c = static_cast<lxw_col_t>(col);
  // Dynamic functions need their own library call; written as an ordinary formula, Excel would
  // apply implicit intersection and show a single value. The check works on the stored text
  // because it ignores the prefixes.
  if (calls && uses_dynamic_array(stored)) {
    return check(worksheet_write_dynamic_formula_num(sheet.worksheet, row, c, stored.c_str(), format, result));
  }
  return check(worksheet_write_formula_num(sheet.worksheet, row, c, stored.c_str(), format, result));
}

void finish_sheet(SheetWriter&& sheet) {
  for (std::size_t i = 0; i < sheet.widths.size(); ++i) {
    auto col = static_cast<lxw_col_t>(i);
    // The upper limit is applied here rather than while widths are gathered. Columns beyond the
    // last tracked one keep their default width.
    worksheet_set_column(sheet.worksheet, col, col, std::min(sheet.widths[i], kMaxColumnWidth), nullptr);
  }
  sheet.widths.clear();
  // Ends the use of this writer: it no longer points to a worksheet, so no cell may be written
  // through it afterwards.
  sheet.worksheet = nullptr;
}

}  // namespace kv::xlsx
