#pragma once
// A notice as a Word letter: a word-processing package of three parts written
// by hand into a zip archive, one paragraph per line of the notice's body.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kv {

// The body's lines: a line feed ends a line (a carriage return before it goes
// with it), a final line feed adds no empty line, an empty body has none.
std::vector<std::string_view> letter_lines(std::string_view body);

// One paragraph: the empty paragraph for a line of white space only, else one
// Arial 11 pt run holding the line with its spaces, escaped.
std::string letter_paragraph(std::string_view line);

// The whole word/document.xml of a body.
std::string letter_document(std::string_view body);

// Writes the package to `path`, replacing a file of that name. Failures:
// database "Could not write the letter: {system text}", or the archive's own text.
Result<void> write_notice_letter(std::string_view body, const std::filesystem::path& path);

}  // namespace kv
