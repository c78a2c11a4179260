// Build tool: prints the command table as JSON, for the front end's generated client.
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/command.hpp"

namespace {
const char* type_name(kv::ParamType t) {
  switch (t) {
    case kv::ParamType::Text: return "string";
    case kv::ParamType::Int: return "number";
    case kv::ParamType::Bool: return "boolean";
    case kv::ParamType::Object: return "object";
    case kv::ParamType::Array: return "array";
    case kv::ParamType::Any: return "unknown";
  }
  return "unknown";
}
}  // namespace

int main() {
  kv::Json out = kv::Json::array();
  for (const auto& entry : kv::command_table()) {
    kv::Json params = kv::Json::array();
    for (const auto& p : entry.params) {
      params.push_back({{"key", p.key}, {"type", type_name(p.type)}, {"optional", p.optional}});
    }
    out.push_back({{"name", entry.name},
                   {"params", params},
                   {"gated", entry.gate == kv::Gate::Session},
                   {"async", entry.mode == kv::Mode::Async},
                   {"doc", entry.doc}});
  }
  std::cout << out.dump(2) << "\n";
  return 0;
}
