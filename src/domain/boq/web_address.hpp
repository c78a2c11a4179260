#pragma once
// The web address a BOQ item's remarks carry, as the BOQ workbook links it.
#include <optional>
#include <string>
#include <string_view>

namespace kv::boq {

// The first word of the remarks (split at white space, each word trimmed of
// " ' ( ) , ; < >) that begins with "http://", "https://" or "www." (exact
// case); "www." addresses get "https://" in front. Nothing when no word does.
std::optional<std::string> remarks_web_address(std::string_view remarks);

}  // namespace kv::boq
