/*
 * Reads the workbook stream of an xls file straight out of its compound file, either to judge its
 * framing or to collect cell positions and cached formula results. Both entry points load the file
 * whole, hand the bytes to a CompoundFile, call open() and then ask for the stream named Workbook;
 * open() must succeed first, since it builds the tables the other methods read. The stream is then
 * walked as records: a two-byte type, a two-byte length, the data. Reads past the end give fixed
 * values: u32 a free-sector mark, which ends a chain, and u16 a 0.
 */
#include "import/xls_formulas.hpp"

#include <cstring>
#include <fstream>

#include "base/utf8_chars.hpp"

namespace kv::import {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uintmax_t kMaxXlsBytes = 256ull << 20;

std::uint32_t u32(const std::string& b, std::size_t at) {
  if (at + 4 > b.size()) return kFreeSector;
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// The compound file's sectors and the FAT that chains them.
class CompoundFile {
 public:
  explicit CompoundFile(std::string bytes) : bytes_(std::move(bytes)) {}

  // The order of loading matters: the FAT comes first because the other chains are followed
  // through it, and the directory comes before the mini stream because its root entry says where
  // that starts.
  bool open() {
    if (bytes_.size() < 512 || std::memcmp(bytes_.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) return false;
    std::uint16_t shift = u16(bytes_, 0x1E), mini_shift = u16(bytes_, 0x20);
    if ((shift != 9 && shift != 12) || mini_shift != 6) return false;
    sector_ = std::size_t(1) << shift;
    mini_sector_ = std::size_t(1) << mini_shift;
    cutoff_ = u32(bytes_, 0x38);
    // The FAT sectors: 109 in the header, more in the DIFAT chain.
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(u32(bytes_, 0x4C + 4 * i));
    std::uint32_t dif = u32(bytes_, 0x44);
    // The guard allows no more steps than the file has sectors, so a DIFAT chain that loops back
    // on itself still ends.
    for (std::size_t guard = 0; dif < kEndOfChain && guard < sectors(); ++guard) {
      std::size_t at = offset(dif);
      if (at + sector_ > bytes_.size()) break;
      // The last four bytes of a DIFAT sector link to the next one, so a 512-byte sector gives 127
      // FAT sector numbers, not 128.
      for (std::size_t i = 0; i + 1 < sector_ / 4; ++i) fat_sectors.push_back(u32(bytes_, at + 4 * i));
      dif = u32(bytes_, at + sector_ - 4);
    }
    for (std::uint32_t s : fat_sectors) {
      if (s >= kEndOfChain) continue;
      std::size_t at = offset(s);
      if (at + sector_ > bytes_.size()) continue;
      for (std::size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(u32(bytes_, at + 4 * i));
    }
    directory_ = chain(u32(bytes_, 0x30), fat_, sector_, [&](std::uint32_t s) { return offset(s); }, bytes_);
    if (directory_.size() < 128) return false;
    // The mini stream lives in the root entry's chain; its FAT in the mini FAT chain.
    std::string mini_fat_bytes = chain(u32(bytes_, 0x3C), fat_, sector_, [&](std::uint32_t s) { return offset(s); }, bytes_);
    for (std::size_t i = 0; i + 4 <= mini_fat_bytes.size(); i += 4) mini_fat_.push_back(u32(mini_fat_bytes, i));
    mini_stream_ = chain(u32(directory_, 0x74), fat_, sector_, [&](std::uint32_t s) { return offset(s); }, bytes_);
    return true;
  }

  // The first directory entry that is not sound: its name longer than the
  // field, a type that does not exist, a stream larger than the file.
  std::optional<std::string> directory_problem() const {
    for (std::size_t at = 0; at + 128 <= directory_.size(); at += 128) {
      std::uint8_t type = std::uint8_t(directory_[at + 0x42]);
      if (type == 0) continue;
      std::uint16_t len = u16(directory_, at + 0x40);
      if (len > 64 || len % 2 != 0) return "a directory entry has a name of " + std::to_string(len) + " bytes";
      if (type != 1 && type != 2 && type != 5) return "a directory entry has the unknown type " + std::to_string(type);
      // Storages (type 1) hold no data of their own, so their size field is not checked.
      if (type != 1 && u32(directory_, at + 0x78) > bytes_.size()) return "a stream is larger than the file";
    }
    return std::nullopt;
  }

  // The stream of the directory entry with this name (ASCII), or nothing.
  std::string stream(std::string_view name) const {
    for (std::size_t at = 0; at + 128 <= directory_.size(); at += 128) {
      std::uint16_t len = u16(directory_, at + 0x40);
      // The stored name length counts bytes and includes the closing zero unit: "Workbook" is
      // stored as 18, and (18 - 2) / 2 gives its 8 characters.
      if (directory_[at + 0x42] != 2 || len < 2 || len > 64 || std::size_t(len - 2) / 2 != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) same = u16(directory_, at + 2 * i) == std::uint8_t(name[i]);
      if (!same) continue;
      std::uint32_t start = u32(directory_, at + 0x74);
      std::uint64_t size = u32(directory_, at + 0x78);
      // Streams below the cutoff live in 64-byte pieces of the mini stream. With a cutoff of 4096,
      // a stream of 4095 bytes is read there and one of 4096 from ordinary sectors.
      std::string data = size < cutoff_
                             ? chain(start, mini_fat_, mini_sector_, [](std::uint32_t s) { return std::size_t(s) * 64; },
                                     mini_stream_, mini_sector_)
                             : chain(start, fat_, sector_, [&](std::uint32_t s) { return offset(s); }, bytes_);
      // A chain yields whole sectors, so the tail is cut: 5000 bytes in 512-byte sectors arrive as
      // 5120. A chain that broke off early stays shorter than the stated size.
      if (data.size() > size) data.resize(size);
      return data;
    }
    return {};
  }

 private:
  std::size_t sectors() const { return bytes_.size() / sector_ + 1; }
  // The header takes the place of one sector, so sector 0 starts at 512 in a file with 512-byte
  // sectors.
  std::size_t offset(std::uint32_t sector) const { return (std::size_t(sector) + 1) * sector_; }

  // Follows a chain through a FAT, copying each sector from `source`; stops at
  // the end, at a sector outside the source or at a sector met before (a
  // crafted loop), so the result is never larger than the source.
  template <class Offset>
  static std::string chain(std::uint32_t start, const std::vector<std::uint32_t>& fat, std::size_t size, Offset&& at_of,
                           const std::string& source, std::size_t step_size = 0) {
    std::size_t unit = step_size ? step_size : size;
    std::string out;
    std::vector<bool> seen(fat.size() + 1, false);
    for (std::uint32_t s = start; s < kEndOfChain;) {
      std::size_t at = at_of(s);
      if (at + unit > source.size() || (s < fat.size() && seen[s])) break;
      out.append(source, at, unit);
      // A sector the FAT does not cover is still copied, but it has no successor to follow.
      if (s >= fat.size()) break;
      seen[s] = true;
      s = fat[s];
    }
    return out;
  }

  std::string bytes_;
  std::size_t sector_ = 512, mini_sector_ = 64;
  std::uint32_t cutoff_ = 4096;
  std::vector<std::uint32_t> fat_, mini_fat_;
  std::string directory_, mini_stream_;
};

// XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count) at `at`.
std::string biff_string(std::string_view d, std::size_t at, bool short_count) {
  std::size_t count = short_count ? (at < d.size() ? std::uint8_t(d[at]) : 0) : u16(d, at);
  at += short_count ? 1 : 2;
  if (at >= d.size()) return {};
  // Bit 0 of the flag byte selects two-byte units; otherwise each byte is a character from U+0000
  // to U+00FF. With a 16-bit count, the bytes 02 00 00 41 42 give "AB".
  bool wide = d[at] & 1;
  ++at;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (wide) {
      if (at + 2 > d.size()) break;
      char32_t unit = u16(d, at);
      at += 2;
      append_utf8((unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit, out);
    } else {
      if (at >= d.size()) break;
      append_utf8(std::uint8_t(d[at++]), out);
    }
  }
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is tested before the buffer is allocated, so an oversized file costs no memory.
  if (ec || size > kMaxXlsBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> xls_structure_problem(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return "the file cannot be read whole (or is larger than 256 MiB)";
  CompoundFile file(std::move(*bytes));
  if (!file.open()) return "the compound file header is damaged";
  if (auto problem = file.directory_problem()) return problem;
  std::string workbook = file.stream("Workbook");
  if (workbook.empty()) return "the file holds no workbook stream";
  std::string_view w = workbook;
  std::size_t at = 0;
  for (; at + 4 <= w.size(); ) {
    std::uint16_t type = u16(w, at), len = u16(w, at + 2);
    if (len > 8224) return "a record is longer than the format allows";
    if (at + 4 + len > w.size()) return "the workbook stream ends inside a record";
    if (type == 0x0085) {  // a sheet: offset, state, kind, then its name
      if (len < 8) return "a sheet record is damaged";
      std::size_t chars = std::uint8_t(w[at + 4 + 6]);
      bool wide = w[at + 4 + 7] & 1;
      // The name's characters start at byte 8 of the record, after the count and the flag byte. A
      // wide name of 5 characters needs 8 + 10 = 18 bytes.
      if (8 + chars * (wide ? 2 : 1) > len) return "a sheet name runs past its record";
    }
    at += 4 + std::size_t(len);
    if (type == 0 && len == 0) break;  // padding after the last record
  }
  return std::nullopt;
}

XlsStreamCells read_xls_stream_cells(const std::filesystem::path& path) {
  XlsStreamCells results;
  auto bytes = read_file(path);
  if (!bytes) return results;
  CompoundFile file(std::move(*bytes));
  if (!file.open()) return results;
  std::string workbook = file.stream("Workbook");
  std::string_view w = workbook;

  // Calls visit for each record from the given offset until it returns false or a record would run
  // past the stream. An offset beyond the end visits nothing.
  auto records = [&](std::size_t from, auto&& visit) {
    for (std::size_t at = from; at + 4 <= w.size();) {
      std::uint16_t type = u16(w, at), len = u16(w, at + 2);
      if (at + 4 + len > w.size()) break;
      if (!visit(type, w.substr(at + 4, len))) break;
      at += 4 + std::size_t(len);
    }
  };
  // The worksheets of the globals, with the stream offset of each one's records.
  std::vector<std::pair<std::string, std::uint32_t>> sheets;
  records(0, [&](std::uint16_t type, std::string_view d) {
    // Only kind 0, a worksheet, is kept. The offset is joined from two halves: 0x1234 and 0x0001
    // make 0x00011234.
    if (type == 0x0085 && d.size() >= 8 && d[5] == 0) sheets.emplace_back(biff_string(d, 6, true), std::uint32_t(u16(d, 0) | (std::uint32_t(u16(d, 2)) << 16)));
    return type != 0x000A;  // EOF of the globals
  });
  for (const auto& [name, offset] : sheets) {
    XlsSheetCells sheet;
    bool pending_string = false, ended = false;
    std::uint32_t pending_row = 0, pending_col = 0;
    bool first = true;
    records(offset, [&](std::uint16_t type, std::string_view d) {
      if (first) {
        first = false;
        // If the offset does not lead to a BOF record, the walk stops here and the sheet stays
        // marked as not whole.
        return type == 0x0809;  // the sheet's BOF
      }
      switch (type) {
        case 0x0203:  // NUMBER
        case 0x027E:  // RK
        case 0x00FD:  // LABELSST
        case 0x0204:  // LABEL
        case 0x00D6:  // RSTRING
        case 0x0205:  // BOOLERR
          if (d.size() >= 4) sheet.values.emplace_back(u16(d, 0), u16(d, 2));
          break;
        case 0x00BD:  // MULRK: a row, the first column, six bytes per cell, the last column
          if (d.size() >= 6) {
            std::uint32_t row = u16(d, 0), col = u16(d, 2);
            // The two bytes kept free at the end are the last column. Three cells make 24 bytes:
            // they are read at 4, 10 and 16, and 22 no longer fits.
            for (std::size_t at = 4; at + 6 + 2 <= d.size(); at += 6) sheet.values.emplace_back(row, col++);
          }
          break;
        default: break;
      }
      if (type == 0x0006 && d.size() >= 14) {
        std::uint32_t row = u16(d, 0), col = u16(d, 2);
        pending_string = false;
        // The result takes bytes 6 to 13. When its top two bytes are 0xFFFF it is not a number:
        // byte 6 then tells the kind, and byte 8 holds the boolean or the error code.
        if (u16(d, 12) == 0xFFFF) {
          switch (std::uint8_t(d[6])) {
            // The text is not in this record but in a later STRING record, so the cell's position
            // is kept until that arrives. Other records in between leave it waiting; the next
            // formula drops it.
            case 0: pending_string = true, pending_row = row, pending_col = col; break;
            case 1: sheet.formulas.emplace_back(row, col, CellValue::boolean(d[8] != 0)); break;
            case 2: sheet.formulas.emplace_back(row, col, CellValue::err(binary_cell_error(std::uint8_t(d[8])))); break;
            case 3: sheet.formulas.emplace_back(row, col, CellValue::string("")); break;
            default: break;
          }
        } else {
          double value;
          std::memcpy(&value, d.data() + 6, 8);
          sheet.formulas.emplace_back(row, col, CellValue::floating(value));
        }
      } else if (type == 0x0207 && pending_string) {
        sheet.formulas.emplace_back(pending_row, pending_col, CellValue::string(biff_string(d, 0, false)));
        pending_string = false;
      }
      ended = type == 0x000A;
      return !ended;
    });
    sheet.whole = ended;  // records that stop before the sheet's EOF were not followed whole
    // The map keeps the first sheet of a name; a later one with the same name is not added.
    results.emplace(name, std::move(sheet));
  }
  return results;
}

}  // namespace kv::import
