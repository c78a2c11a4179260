// The binary workbook (xlsb): a zip package like xlsx whose parts are streams
// of binary records. Read here: the sheet list of xl/workbook.bin, the shared
// strings, the number formats of the cell styles and the cell records of each
// sheet. Formulas are stored as parsed tokens, not text, and are not read.
#include <cstring>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "base/utf8_chars.hpp"
#include "import/workbook.hpp"
#include "import/xml_parts.hpp"
#include "import/zip_reader.hpp"

namespace kv::import {

namespace {

using Fail = tl::unexpected<FormatFailure>;
Fail xlsb_failure(std::string text) { return Fail(FormatFailure{false, std::move(text)}); }

// Record types.
enum : std::uint32_t {
  // The cell records, kCellBlank to kFmlaError, are numbered 1 to 11 without a gap; read_sheet
  // relies on this to pick them out with a range test.
  kRowHdr = 0,
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellSt = 6,
  kCellIsst = 7,
  kFmlaString = 8,
  kFmlaNum = 9,
  kFmlaBool = 10,
  kFmlaError = 11,
  kSstItem = 19,
  kFmt = 44,
  kXf = 47,
  kWbProp = 153,
  kBundleSh = 156,
  kBeginCellXfs = 617,
  kEndCellXfs = 618,
};

// The data is a view into the part's bytes, so the part must outlive the record.
struct Record {
  std::uint32_t type;
  std::string_view data;
};

// Walks the records of a part: a type of one or two bytes and a size of up to
// four, seven bits each.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
  // The next record; nullopt at the end; an error for a truncated stream.
  tl::expected<std::optional<Record>, std::string> next() {
    if (pos_ >= bytes_.size()) return std::optional<Record>();
    std::uint32_t type = 0;
    // The high bit of a byte says that another follows, and the low seven bits come first. Type
    // 617 is stored as E9 04: 0x69 + (4 << 7) = 105 + 512.
    for (int i = 0; i < 2; ++i) {
      if (pos_ >= bytes_.size()) return tl::unexpected(std::string("truncated record"));
      auto b = static_cast<unsigned char>(bytes_[pos_++]);
      type |= std::uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= bytes_.size()) return tl::unexpected(std::string("truncated record"));
      auto b = static_cast<unsigned char>(bytes_[pos_++]);
      size |= std::uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    // Comparing with what is left, rather than adding size to pos_, cannot overflow, because pos_
    // never passes the end.
    if (size > bytes_.size() - pos_) return tl::unexpected(std::string("truncated record"));
    Record r{type, bytes_.substr(pos_, size)};
    pos_ += size;
    return std::optional<Record>(r);
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Little-endian fields of a record, every read checked against its length.
class Fields {
 public:
  explicit Fields(std::string_view data) : data_(data) {}
  // Once a read fails this stays false, so a caller can read several fields in a row and test once
  // at the end.
  bool ok() const { return ok_; }
  std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(uint(2)); }
  std::uint8_t u8() { return static_cast<std::uint8_t>(uint(1)); }
  double f64() {
    std::uint64_t bits = uint(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  void skip(std::size_t n) {
    if (n > data_.size() - pos_) {
      ok_ = false;
      pos_ = data_.size();
    } else {
      pos_ += n;
    }
  }
  // XLWideString: a 32-bit count of UTF-16 code units, then the units;
  // with `nullable`, 0xFFFFFFFF is the absent string.
  std::string wide_string(bool nullable = false) {
    std::uint32_t n = u32();
    // An absent string is returned as empty without marking the record as failed, unlike a count
    // that runs past the data.
    if (!ok_ || (nullable && n == 0xFFFFFFFFu)) return {};
    // Checked before reserve, so a false count cannot ask for a huge buffer. The product is taken
    // in 64 bits: in 32 bits, 0x80000000 units would wrap to 0 bytes and pass.
    if (std::uint64_t(n) * 2 > data_.size() - pos_) {
      ok_ = false;
      return {};
    }
    std::string out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      char32_t unit = u16();
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
        char32_t low = u16();
        ++i;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
          continue;
        }
        // The high surrogate had no partner, so it is replaced, but the unit read ahead is already
        // consumed and must still be written below.
        append_utf8(0xFFFD, out);
        unit = low;
      }
      append_utf8((unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit, out);
    }
    return out;
  }

 private:
  std::uint64_t uint(int n) {
    if (std::size_t(n) > data_.size() - pos_) {
      ok_ = false;
      // Moving to the end makes the later reads of this record fail as well, instead of picking up
      // bytes from the wrong place.
      pos_ = data_.size();
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    pos_ += n;
    return v;
  }
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Unpacks the 4-byte number form: bit 0 says to divide by 100, bit 1 that the upper 30 bits are a
// signed integer. 49383 is 12345 << 2 with both bits set, which gives 123.45.
CellValue rk_value(std::uint32_t rk) {
  bool x100 = rk & 1;
  bool is_int = rk & 2;
  if (is_int) {
    auto i = static_cast<std::int32_t>(rk) >> 2;
    if (!x100) return CellValue::int64(i);
    return CellValue::floating(double(i) / 100.0);
  }
  // The 30 bits are the top of a double whose other 34 bits are zero: 0x3FF00000 gives 1.0, and
  // 0x3FF00001 gives 0.01.
  std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
  double d;
  std::memcpy(&d, &bits, 8);
  return CellValue::floating(x100 ? d / 100.0 : d);
}

tl::expected<std::vector<std::string>, std::string> read_strings(std::string_view bytes) {
  std::vector<std::string> out;
  RecordReader records(bytes);
  while (true) {
    auto r = records.next();
    if (!r) return tl::unexpected(r.error());
    if (!*r) break;
    if ((*r)->type != kSstItem) continue;
    Fields f((*r)->data);
    f.u8();  // rich-text and phonetic flags
    // Cells refer to strings by position, so empty ones are kept too; leaving one out would shift
    // all that follow.
    out.push_back(f.wide_string());
    if (!f.ok()) return tl::unexpected(std::string("malformed shared string"));
  }
  return out;
}

// Gives one flag per cell style, in the order of the records, so that a cell's style number
// indexes the result directly.
tl::expected<std::vector<bool>, std::string> read_date_styles(std::string_view bytes) {
  std::map<int, bool> custom;
  std::vector<bool> out;
  bool in_cell_xfs = false;
  RecordReader records(bytes);
  while (true) {
    auto r = records.next();
    if (!r) return tl::unexpected(r.error());
    if (!*r) break;
    Fields f((*r)->data);
    switch ((*r)->type) {
      case kFmt: {
        int id = f.u16();
        custom[id] = is_date_format_code(f.wide_string());
        break;
      }
      case kBeginCellXfs: in_cell_xfs = true; break;
      case kEndCellXfs: in_cell_xfs = false; break;
      case kXf:
        // Format records of the same type outside the cell style section are passed over; counting
        // them would shift the style numbers.
        if (in_cell_xfs) {
          f.u16();  // parent style
          int id = f.u16();
          auto it = custom.find(id);
          // A format defined in the file wins over the built-in meaning of its number. The lookup
          // happens here and now, so it sees only the formats read before this record.
          out.push_back(it != custom.end() ? it->second : is_date_format_id(id));
        }
        break;
      default: break;
    }
  }
  return out;
}

tl::expected<void, std::string> read_sheet(std::string_view bytes, const std::vector<std::string>& strings,
                                           const std::vector<bool>& date_style, SheetBuilder& builder) {
  RecordReader records(bytes);
  std::uint32_t row = 0;
  while (true) {
    auto r = records.next();
    if (!r) return tl::unexpected(r.error());
    if (!*r) break;
    std::uint32_t type = (*r)->type;
    Fields f((*r)->data);
    if (type == kRowHdr) {
      // Cell records carry no row of their own; they belong to the last row record before them.
      row = f.u32();
      if (!f.ok()) return tl::unexpected(std::string("malformed row record"));
      continue;
    }
    if (type < kCellBlank || type > kFmlaError || type == kCellBlank) continue;
    std::uint32_t col = f.u32();
    // The style number takes the lower 24 bits; the top byte is not part of it.
    std::uint32_t style = f.u32() & 0xFFFFFF;
    CellValue value;
    switch (type) {
      case kCellRk: {
        value = rk_value(f.u32());
        break;
      }
      case kCellError:
      case kFmlaError: value = CellValue::err(binary_cell_error(f.u8())); break;
      case kCellBool:
      case kFmlaBool: value = CellValue::boolean(f.u8() != 0); break;
      case kCellReal:
      case kFmlaNum: value = CellValue::floating(f.f64()); break;
      case kCellSt:
      case kFmlaString: value = CellValue::string(f.wide_string()); break;
      case kCellIsst: {
        std::uint32_t index = f.u32();
        // A failed read gives index 0, so ok() is tested first; otherwise a short record could be
        // reported as a missing string.
        if (f.ok() && index >= strings.size()) return tl::unexpected(fmt::format("shared string {} is missing", index));
        if (f.ok()) value = CellValue::string(strings[index]);
        break;
      }
      default: break;
    }
    // One test covers the column, the style and the value. The row is widened before adding 1
    // because the file may give 0xFFFFFFFF.
    if (!f.ok()) return tl::unexpected(fmt::format("malformed cell record in row {}", std::uint64_t(row) + 1));
    // A style number beyond the list leaves the value a plain number.
    if (value.type == CellValue::Type::Float && style < date_style.size() && date_style[style]) {
      value = CellValue::date_time(value.number);
    }
    if (auto put = builder.put(row, col, std::move(value)); !put) return put;
  }
  return {};
}

}  // namespace

FormatResult read_xlsb(const std::filesystem::path& path) {
  auto zip = ZipReader::open(path);
  if (!zip) {
    bool missing = !std::filesystem::exists(path);
    return Fail(FormatFailure{!missing, missing ? "No such file or directory" : zip.error()});
  }
  if (!zip->find("xl/workbook.bin", true)) {
    return Fail(FormatFailure{true, "the package has no binary workbook part (xl/workbook.bin)"});
  }
  // Has three outcomes: an error for a part that cannot be read, an empty optional for one that is
  // absent, and otherwise the bytes. Each caller decides whether absence matters.
  auto read = [&](const std::string& name) -> tl::expected<std::optional<std::string>, std::string> {
    auto bytes = zip->read_named(name, true);
    if (!bytes) return tl::unexpected(fmt::format("{}: {}", name, bytes.error()));
    return std::move(*bytes);
  };
  auto workbook = read("xl/workbook.bin");
  if (!workbook) return xlsb_failure(workbook.error());

  std::map<std::string, std::string> targets, types;
  {
    auto rels = read("xl/_rels/workbook.bin.rels");
    if (!rels) return xlsb_failure(rels.error());
    if (*rels) {
      pugi::xml_document doc;
      if (auto parsed = parse_part(doc, **rels, "xl/_rels/workbook.bin.rels"); !parsed) return xlsb_failure(parsed.error());
      targets = relationship_targets(doc, &types);
    }
  }
  // These usual names hold unless a relationship names another part. Either part may be absent,
  // which leaves its list empty.
  std::string strings_part = "xl/sharedStrings.bin", styles_part = "xl/styles.bin";
  for (const auto& [id, type] : types) {
    if (type.ends_with("/sharedStrings")) strings_part = resolve_target("xl", targets[id]);
    if (type.ends_with("/styles")) styles_part = resolve_target("xl", targets[id]);
  }
  std::vector<std::string> strings;
  std::vector<bool> date_style;
  {
    auto bytes = read(strings_part);
    if (!bytes) return xlsb_failure(bytes.error());
    if (*bytes) {
      auto s = read_strings(**bytes);
      if (!s) return xlsb_failure(fmt::format("{}: {}", strings_part, s.error()));
      strings = std::move(*s);
    }
  }
  {
    auto bytes = read(styles_part);
    if (!bytes) return xlsb_failure(bytes.error());
    if (*bytes) {
      auto s = read_date_styles(**bytes);
      if (!s) return xlsb_failure(fmt::format("{}: {}", styles_part, s.error()));
      date_style = std::move(*s);
    }
  }

  WorkbookData data;
  CellBudget cells;
  std::set<std::string> names;  // unique in a workbook
  RecordReader records(**workbook);
  while (true) {
    auto r = records.next();
    if (!r) return xlsb_failure(fmt::format("xl/workbook.bin: {}", r.error()));
    if (!*r) break;
    if ((*r)->type == kWbProp) {
      Fields props((*r)->data);
      std::uint32_t flags = props.u32();
      data.date1904 = props.ok() && (flags & 1u) != 0;  // f1904, the first bit
      continue;
    }
    if ((*r)->type != kBundleSh) continue;
    Fields f((*r)->data);
    f.u32();  // visibility
    f.u32();  // tab id
    // An absent relationship id comes back as an empty string, and the lookup in targets below
    // then decides.
    std::string rel_id = f.wide_string(true);
    std::string name = f.wide_string();
    if (!f.ok()) return xlsb_failure("xl/workbook.bin: malformed sheet record");
    if (!names.insert(name).second) return xlsb_failure(fmt::format("the workbook lists the sheet {} twice", name));
    auto target = targets.find(rel_id);
    if (target == targets.end()) return xlsb_failure(fmt::format("sheet {} has no part", name));
    const std::string& type = types[rel_id];
    // Sheets of another kind, such as chart sheets, are skipped; a relationship without a type is
    // taken as a worksheet.
    if (!type.empty() && !type.ends_with("/worksheet")) continue;
    std::string part = resolve_target("xl", target->second);
    auto bytes = read(part);
    if (!bytes) return xlsb_failure(bytes.error());
    if (!*bytes) return xlsb_failure(fmt::format("sheet {}: the part {} is missing", name, part));
    SheetBuilder builder(name, &cells);
    if (auto sheet_read = read_sheet(**bytes, strings, date_style, builder); !sheet_read) {
      return xlsb_failure(fmt::format("sheet {}: {}", name, sheet_read.error()));
    }
    auto sheet = std::move(builder).finish();
    if (!sheet) return xlsb_failure(sheet.error());
    data.sheets.push_back(std::move(*sheet));
  }
  return data;
}

}  // namespace kv::import
