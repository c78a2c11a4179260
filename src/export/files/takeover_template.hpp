#pragma once
// The take-over workbook: five sheets of past records (certificates, payments,
// variations, cost lines, subcontractors) with a header row and one example
// row each, and "How to fill". The sheet names and header texts are the ones
// the take-over import reads back.
#include <array>
#include <filesystem>
#include <span>
#include <string_view>

#include "export/workbook_writer.hpp"

namespace kv::takeover {

struct SheetDef {
  std::string_view name;
  std::span<const std::string_view> headers;
  std::span<const std::string_view> example;
};

// The five data sheets, in workbook order.
std::span<const SheetDef> takeover_sheets();

// The sheet of that name, which must be one of the five.
const SheetDef& takeover_sheet(std::string_view name);

// Writes the template to `path`, replacing any file there.
xlsx::WriteResult<> write_takeover_template(const std::filesystem::path& path);

}  // namespace kv::takeover
