/*
 * Extracts the text of a PDF page by page, in two stages. read_pdf_text checks the file and hands
 * its path to a child process; the child calls read_pdf_pages, which does the poppler work. Both
 * run file_problem, so an absent or oversized file is refused before a child is started, and the
 * size found in the child fixes its read buffer.
 */
#include "import/pdf_text.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "base/utf8_text.hpp"
#include "import/reader_child.hpp"

namespace kv::import {

namespace {

// Given to poppler as its message handler, so that its complaints about a file are dropped.
void quiet(const std::string&, void*) {}

// Why the file cannot be read at all, or nothing.
std::optional<std::string> file_problem(const std::filesystem::path& path, std::uintmax_t& size) {
  std::error_code ec;
  size = std::filesystem::file_size(path, ec);
  if (ec) return fmt::format("Cannot read the file: {}", ec.message());
  // The shift turns bytes into MiB: 256 << 20 bytes shows as 256. A file of exactly the limit is
  // accepted.
  if (size > kMaxPdfBytes) return fmt::format("Cannot read the file: it is larger than {} MiB", kMaxPdfBytes >> 20);
  return std::nullopt;
}

}  // namespace

std::string pdf_no_text(std::string_view why) {
  return fmt::format("Cannot read the text of this PDF ({}). A scanned PDF needs the AI assistant or an Excel copy.",
                     why);
}

tl::expected<std::vector<std::string>, std::string> read_pdf_text(const std::filesystem::path& path) {
  std::uintmax_t size = 0;
  if (auto problem = file_problem(path, size)) return tl::unexpected(std::move(*problem));
  return read_pdf_pages_in_child(path);
}

tl::expected<std::vector<std::string>, std::string> read_pdf_pages(const std::filesystem::path& path) {
  static std::once_flag silenced;
  // The handler is global to the process, so it is set once, before the first document is loaded.
  std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });

  std::uintmax_t size = 0;
  if (auto problem = file_problem(path, size)) return tl::unexpected(std::move(*problem));
  std::ifstream in(path, std::ios::binary);
  if (!in) return tl::unexpected(fmt::format("Cannot read the file: {}", std::strerror(errno)));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return tl::unexpected(fmt::format("Cannot read the file: {}", std::strerror(errno)));
  }
  // poppler does not copy the raw data, so `bytes` must outlive `doc`; it is declared earlier and
  // therefore destroyed later. The size fits an int because file_problem has held it to
  // kMaxPdfBytes.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return tl::unexpected(pdf_no_text("the file is not a readable PDF"));
  if (doc->is_locked()) return tl::unexpected(pdf_no_text("the PDF is protected by a password"));
  std::vector<std::string> pages;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::string text;
    if (page) {
      // An empty rectangle means the whole page. The UTF-8 array has no closing NUL, so its size
      // goes along with it.
      poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
      // Fonts map glyphs to any bytes; what is not a character becomes U+FFFD.
      text = lossy_utf8(std::string_view(utf8.data(), utf8.size()));
      // U+0000 is itself valid UTF-8, so it gets a replacement of its own here; the three bytes
      // are U+FFFD.
      for (std::size_t at; (at = text.find('\0')) != std::string::npos;) text.replace(at, 1, "\xEF\xBF\xBD");
      // A page without a text layer reads as its page break alone: an empty text.
      if (text.find_first_not_of(" \t\r\n\f") == std::string::npos) text.clear();
    }
    // A page poppler cannot create still adds an empty text, so pages[i] stays page i + 1.
    pages.push_back(std::move(text));
  }
  return pages;
}

}  // namespace kv::import
