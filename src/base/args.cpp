/*
 * Derives the check of a parameter from its declared type, and gives command bodies typed access
 * to the arguments once they have passed it. The getters go through value() and convert without
 * testing the kind themselves, so they rely on the check having run first.
 */
#include "base/command.hpp"

#include "base/type_desc.hpp"

namespace kv {

const Json& Args::value(std::string_view key) const {
  // One shared null, so that a missing key can still be answered by reference.
  static const Json null_value;
  auto it = object_.find(key);
  return it == object_.end() ? null_value : *it;
}

TextArgument* Args::read_value(std::string_view key) const {
  if (!read_) return nullptr;
  // The list keeps ownership; the pointer handed out is good only as long as the entry stays in
  // it.
  for (auto& [k, value] : *read_) {
    if (k == key) return value.get();
  }
  return nullptr;
}

// get throws on a null or a value of another kind, so an argument that may be left out must be
// read with the opt_ getters.
std::string Args::text(std::string_view key) const { return value(key).get<std::string>(); }
std::int32_t Args::integer(std::string_view key) const { return value(key).get<std::int32_t>(); }
bool Args::flag(std::string_view key) const { return value(key).get<bool>(); }

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const auto& v = value(key);
  // A missing key and an explicit null look the same here.
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::int32_t> Args::opt_integer(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::int32_t>();
}

std::optional<bool> Args::opt_flag(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace kv

namespace kv {

namespace {

// The check that the declared type implies, with `optional` and the variants of an enumeration.
void derive_check(Param& p) {
  auto type = parse_type(p.notation, nullptr);
  if (!type) return;  // left as Any; the command catalogue reports the notation
  if (type->kind == TypeDesc::Kind::Optional) {
    // "i32?" sets optional and goes on as "i32". The inner type is moved to a local first because
    // it lives inside the object that the assignment replaces.
    p.optional = true;
    TypeDesc inner = type->items[0];
    type = std::move(inner);
  }
  using K = TypeDesc::Kind;
  switch (type->kind) {
    case K::I32: p.type = ParamType::Int; break;
    case K::Bool: p.type = ParamType::Bool; break;
    case K::String: p.type = ParamType::Text; break;
    case K::List:
    case K::FixedList:
    case K::Tuple: p.type = ParamType::Array; break;
    case K::Map: p.type = ParamType::Object; break;
    case K::Named:
      // Looked up while the Param is being constructed; a name not registered by then leaves the
      // check at Any.
      if (const NamedType* named = find_named_type(type->name)) {
        if (named->kind == NamedType::Kind::Enum) {
          p.type = ParamType::Text;
          // A span, not a copy: the registered variants must outlive the Param.
          p.one_of = named->variants;
        } else {
          p.type = ParamType::Object;
        }
      }
      break;
    default: break;
  }
}

}  // namespace

Param::Param(std::string_view key_, std::string_view notation_) : key(key_), notation(notation_) {
  derive_check(*this);
}

Param::Param(std::string_view key_, std::string_view notation_, ParamType check) : key(key_), notation(notation_) {
  derive_check(*this);
  // Set after the derivation so that it wins; optional still follows from the notation's "?".
  type = check;
}

Param::Param(std::string_view key_, std::string_view notation_, std::string_view label_)
    : key(key_), notation(notation_), label(label_) {
  derive_check(*this);
}

Param::Param(std::string_view key_, ParamType type_, bool optional_, std::span<const std::string_view> one_of_)
    : key(key_), type(type_), optional(optional_), one_of(one_of_) {}

}  // namespace kv
