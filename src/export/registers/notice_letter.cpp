/*
 * Turns plain text into a Word file. The body is split into lines, each line becomes a paragraph,
 * and the paragraphs are joined between a fixed head and tail to form the main part, which is
 * zipped after the two parts that describe the package. Body text enters the markup through the
 * escaping step alone; the constant markup is added as it stands.
 */
#include "export/registers/notice_letter.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"
#include "export/zip_writer.hpp"

namespace kv {

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The part name in the Override, the Target in `kRels` and the entry name given to the zip all
// mean the same part. Change one and the others must follow, or Word cannot find the document.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kDocumentStart =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";

// Lengths are in twentieths of a point: 11906 by 16838 is A4 and 1440 is a one inch margin. The
// section properties must be the last element of the body, so they belong to the tail.
constexpr std::string_view kDocumentEnd =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/>)"
    R"(</w:sectPr></w:body></w:document>)";

// Characters XML 1.0 does not allow in a document: C0 controls but tab, line
// feed and carriage return, and U+FFFE, U+FFFF. Dropped, so the letter opens.
bool forbidden_in_xml(char32_t c) {
  return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

void append_escaped(std::string& out, std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    Utf8Char c = decode_utf8(line.substr(pos));
    if (c.length == 0) {  // not UTF-8: the replacement character keeps the part well-formed
      append_utf8(0xFFFD, out);
      // Moves one byte only, so a valid character right after a broken byte is still read; two
      // stray bytes give two replacement characters.
      ++pos;
      continue;
    }
    std::string_view bytes = line.substr(pos, c.length);
    // Must come before the check below, whose `continue` would otherwise meet the same character
    // for ever.
    pos += c.length;
    if (forbidden_in_xml(c.cp)) continue;
    switch (c.cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(bytes);
    }
  }
}

}  // namespace

// The views point into `body`, which must outlive them. "a\r\n\nb" gives "a", an empty line and
// "b".
std::vector<std::string_view> letter_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back(body.substr(pos));
      break;
    }
    // The `lf > pos` test keeps a line feed at the very start of the body from looking at a byte
    // before it.
    std::size_t end = lf > pos && body[lf - 1] == '\r' ? lf - 1 : lf;
    lines.push_back(body.substr(pos, end - pos));
    pos = lf + 1;
  }
  return lines;
}

std::string letter_paragraph(std::string_view line) {
  // Trimming serves the test only; a line with text keeps its leading and trailing spaces.
  if (trim_unicode(line).empty()) return "<w:p/>";
  // `w:sz` counts half points, so 22 is 11 pt. Without `xml:space="preserve"` Word would drop the
  // spaces at the ends of the line.
  std::string p =
      R"(<w:p><w:r><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:sz w:val="22"/></w:rPr>)"
      R"(<w:t xml:space="preserve">)";
  append_escaped(p, line);
  p += "</w:t></w:r></w:p>";
  return p;
}

std::string letter_document(std::string_view body) {
  std::string doc(kDeclaration);
  doc += kDocumentStart;
  for (std::string_view line : letter_lines(body)) doc += letter_paragraph(line);
  doc += kDocumentEnd;
  return doc;
}

Result<void> write_notice_letter(std::string_view body, const std::filesystem::path& path) {
  std::error_code ec;
  // A bare file name has an empty parent path, which is not a directory to the check below; "."
  // stands for it.
  std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // With `ec` the check answers false instead of throwing, so a folder that cannot be looked up
  // ends with the same message as a missing one, before the archive is begun.
  if (!std::filesystem::is_directory(folder, ec)) {
    return fail(CommandError::database(fmt::format("Could not write the letter: {}", std::strerror(ENOENT))));
  }
  ZipWriter zip = KV_TRY(ZipWriter::create(path));
  KV_CHECK(zip.add("[Content_Types].xml", std::string(kContentTypes)));
  KV_CHECK(zip.add("_rels/.rels", std::string(kRels)));
  KV_CHECK(zip.add("word/document.xml", letter_document(body)));
  return zip.finish();
}

}  // namespace kv
