#include "base/wire_text.hpp"

#include <nlohmann/json.hpp>

namespace kv {

std::string wire_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kv
