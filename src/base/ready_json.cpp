#include "base/ready_json.hpp"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv {

namespace {

// Marks binary values that carry JSON text; no reply carries other binary values.
constexpr std::uint64_t kReadySubtype = 0x4a53;

}  // namespace

Json ready_json(const std::string& text) {
  // Copied as bytes in one block (an element-wise char to byte copy is several times slower on a large reply).
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Json::binary(std::vector<std::uint8_t>(bytes, bytes + text.size()), kReadySubtype);
}

Json ready_json(std::vector<std::uint8_t>&& text) { return Json::binary(std::move(text), kReadySubtype); }

bool is_ready_json(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kReadySubtype;
}

bool holds_ready_json(const Json& value) {
  if (is_ready_json(value)) return true;
  if (!value.is_object() && !value.is_array()) return false;
  for (const Json& member : value) {
    if (is_ready_json(member)) return true;
  }
  return false;
}

void expand_ready_json(Json& value) {
  if (is_ready_json(value)) {
    const auto& bytes = value.get_binary();
    value = Json::parse(bytes.begin(), bytes.end());
    return;
  }
  if (!value.is_object() && !value.is_array()) return;
  for (Json& member : value) {
    if (is_ready_json(member)) {
      const auto& bytes = member.get_binary();
      member = Json::parse(bytes.begin(), bytes.end());
    }
  }
}

void append_ready_text(std::string& out, const Json& value) {
  const auto& bytes = value.get_binary();
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace kv
