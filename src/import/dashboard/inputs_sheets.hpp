#pragma once
// Reads a dashboard inputs workbook as sheets of cell texts: numbers in plain
// decimal digits (at most six places), dates as their serial day number, texts
// trimmed; durations, errors and empty cells as the empty text, which the
// sheets leave out.
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "repo/dashboard/input_upload.hpp"

namespace kv::import {

// The reader's message on a file it cannot read.
tl::expected<std::vector<dash::InputSheet>, std::string> read_input_sheets(const std::string& path);

}  // namespace kv::import
