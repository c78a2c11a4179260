#pragma once
// The text layer of a PDF, one text per page, through poppler (in the reader
// child, reader_child.hpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace kv::import {

// The most bytes of PDF this system reads.
inline constexpr std::uintmax_t kMaxPdfBytes = 256ull << 20;

// Each page's text in page order, lines kept as the page lays them out; a
// page without a text layer (a scan) gives an empty text. Fails with "Cannot
// read the file: {why}" when the file cannot be read, and with "Cannot read
// the text of this PDF ({why}). A scanned PDF needs the AI assistant or an
// Excel copy." when the file is no readable PDF.
// poppler runs in the reader child: a PDF it stops on, loops on or grows
// without end on fails as "Cannot read the text of this PDF (the file is
// damaged: its reader stopped on it). …" and the like.
tl::expected<std::vector<std::string>, std::string> read_pdf_text(const std::filesystem::path& path);

// "Cannot read the text of this PDF ({why}). A scanned PDF needs the AI
// assistant or an Excel copy."
std::string pdf_no_text(std::string_view why);

}  // namespace kv::import
