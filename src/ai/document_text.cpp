/*
 * Turns a file into text of bounded length for the AI assistant. ai_document_text picks one of
 * three readers by the name's ending. The PDF and workbook readers gather text under page or sheet
 * headings, stop soon after kMaxTextFileBytes, and leave the exact trim to cut. The plain reader
 * applies the character limit itself, because it checks UTF-8 on just the part it keeps.
 */
#include "ai/document_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/utf8_chars.hpp"
#include "import/site/ir_log.hpp"
#include "import/pdf_text.hpp"

namespace kv::ai {

namespace {

using import::CellValue;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

bool ends_with_any(const std::string& name, std::initializer_list<std::string_view> endings) {
  for (auto e : endings) {
    if (name.ends_with(e)) return true;
  }
  return false;
}

// The limit counts characters while resize takes bytes, so the size of the kept prefix supplies
// the byte length; the view is not used after the resize.
std::string cut(std::string text) {
  std::string_view kept = first_chars(text, kMaxDocumentChars);
  text.resize(kept.size());
  return text;
}

std::string_view error_code(import::CellError e) {
  switch (e) {
    case import::CellError::Div0: return "#DIV/0!";
    case import::CellError::NA: return "#N/A";
    case import::CellError::Name: return "#NAME?";
    case import::CellError::Null: return "#NULL!";
    case import::CellError::Num: return "#NUM!";
    case import::CellError::Ref: return "#REF!";
    case import::CellError::Value: return "#VALUE!";
    case import::CellError::GettingData: return "#GETTING_DATA";
  }
  return "#N/A";
}

Result<std::string> pdf_text(const std::filesystem::path& path) {
  auto pages = import::read_pdf_text(path);
  if (!pages) return fail(CommandError::invalid(pages.error()));
  std::string out;
  // The size is tested before each page, so the text may overshoot by one page. Stopping loses
  // nothing that would be kept: more than 240,000 bytes, at 4 bytes a character at most, is
  // already more than 60,000 characters.
  for (std::size_t i = 0; i < pages->size() && out.size() <= kMaxTextFileBytes; ++i) {
    out += "\n[page " + std::to_string(i + 1) + "]\n";
    out += (*pages)[i];
  }
  return out;
}

Result<std::string> workbook_text(const std::filesystem::path& path) {
  auto book = import::open_workbook(path);
  if (!book) return fail(CommandError::invalid("Cannot read the workbook: " + book.error()));
  std::string out;
  for (const auto& sheet : book->sheets) {
    out += "\n[sheet " + sheet.name + "]\n";
    const auto& cells = sheet.cells;
    // A row that stores no cell is left out; a stored row spans the range's width, tab by tab.
    for (std::size_t r = 0; r < cells.stored_rows.size() && out.size() <= kMaxTextFileBytes; ++r) {
      const import::SheetRow& row = cells.stored_rows[r];
      std::size_t tabs = 0;  // the column the line has reached
      for (const import::RowCell& cell : row.cells) {
        // Tabs bring the line to the cell's column: in a width of 5 with cells at 0 and 3, this
        // writes 0 and then 3 tabs, and the padding after the loop adds 5 - 1 - 3 = 1. Columns
        // must ascend and stay below the width, or the subtractions wrap.
        out.append(cell.col - tabs, '\t');
        tabs = cell.col;
        out += document_cell_text(cell.value, book->date1904);
      }
      out.append(cells.width - 1 - tabs, '\t');
      out += '\n';
    }
    if (out.size() > kMaxTextFileBytes) break;  // already past what is kept
  }
  return out;
}

Result<std::string> plain_text(const std::filesystem::path& path) {
  auto failed = [] { return fail(CommandError::invalid("Cannot read the file: " + std::string(std::strerror(errno)))); };
  // O_NONBLOCK keeps the open of a FIFO with no writer from waiting; the file type check below
  // then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed();
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno, since failed() builds its message from
    // errno.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return failed();
  }
  std::string bytes(kMaxTextFileBytes, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int why = errno;
      ::close(fd);
      errno = why;
      return failed();
    }
    if (n == 0) break;
    done += std::size_t(n);
  }
  ::close(fd);
  bytes.resize(done);
  // Only what is kept must be valid: a sequence cut by the byte limit lies past it.
  std::string_view kept = first_chars(bytes, kMaxDocumentChars);
  if (!is_valid_utf8(kept)) return fail(CommandError::invalid("Cannot read the file: the text is not valid UTF-8"));
  return std::string(kept);
}

}  // namespace

std::string document_cell_text(const CellValue& cell, bool date1904) {
  char buffer[64];
  switch (cell.type) {
    case CellValue::Type::Empty: return {};
    case CellValue::Type::String:
    case CellValue::Type::DateTimeIso:
    case CellValue::Type::DurationIso: return cell.text;
    case CellValue::Type::Int: return std::to_string(cell.integer);
    case CellValue::Type::Float: {
      // In fixed notation 1e300 needs 301 digits and does not fit the 64 bytes; the fallback then
      // writes the shorter form, 1e+300.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cell.number, std::chars_format::fixed);
      if (ec != std::errc()) {
        auto [e2, ec2] = std::to_chars(buffer, buffer + sizeof buffer, cell.number);
        return std::string(buffer, e2);
      }
      return std::string(buffer, end);
    }
    case CellValue::Type::Bool: return cell.flag ? "true" : "false";
    case CellValue::Type::DateTime: return import::ir_cell_text(cell, date1904);
    case CellValue::Type::Error: return std::string(error_code(cell.error));
  }
  return {};
}

Result<std::string> ai_document_text(const std::filesystem::path& path) {
  // Lower case serves the comparison alone; the readers open the path as given.
  std::string name = lower_ascii(path.string());
  if (name.ends_with(".pdf")) return cut(KV_TRY(pdf_text(path)));
  if (ends_with_any(name, {".xlsx", ".xls", ".xlsm", ".ods"})) return cut(KV_TRY(workbook_text(path)));
  return KV_TRY(plain_text(path));
}

}  // namespace kv::ai
