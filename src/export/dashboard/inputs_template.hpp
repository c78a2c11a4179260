#pragma once
// The dashboard inputs workbook: one sheet per input type, named by its label,
// a header row of field labels and the project's rows, then "How to fill".
// Sheet names and headers are what the upload reads back.
#include <filesystem>
#include <vector>

#include "export/workbook_writer.hpp"
#include "repo/dashboard/input_types.hpp"

namespace kv::dash {

// `rows` holds the rows of each input type, in type order.
xlsx::WriteResult<> write_inputs_template(const std::vector<std::vector<InputRow>>& rows,
                                          const std::filesystem::path& path);

}  // namespace kv::dash
