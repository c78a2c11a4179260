/*
 * Finds the first over-long text in a command's arguments by walking each JSON value alongside its
 * declared type, and turns it into an error that names the field. check_argument_texts starts a
 * walk for each parameter it checks, and long_text recurses through lists, maps, tuples and
 * records. The walk carries the label and key of the nearest enclosing record field, or of the
 * parameter, so a text deep in a list is reported under the field that holds the list.
 */
#include "base/stored_text.hpp"

#include <fmt/format.h>

#include "base/command.hpp"
#include "base/type_desc.hpp"

namespace kv {

namespace {

// Argument types nest a few levels; a type that held itself could not take the walk deeper than this.
constexpr int kMaxDepth = 32;

struct Field {
  std::string_view label;  // empty: key_label(key)
  std::string_view key;
};

// A text never has more characters than bytes, so the cheap size test comes first and the count
// runs only above 32,767 bytes: 20,000 two-byte letters make 40,000 bytes and still pass.
bool too_long(std::string_view text) { return text.size() > kMaxCellChars && count_chars(text) > kMaxCellChars; }

CommandError too_long_error(std::string_view field) {
  return CommandError::invalid(fmt::format("{} is too long (32,767 characters at most).", field));
}

// The field of the first over-long text in `v`, read as type `t`; none when there is none.
std::optional<Field> long_text(const Json& v, const TypeDesc& t, Field field, int depth) {
  using K = TypeDesc::Kind;
  // A record field labelled kOwnLengthRule ends the walk here, along with everything nested in it.
  if (depth > kMaxDepth || field.label == kOwnLengthRule) return std::nullopt;
  switch (t.kind) {
    case K::String:
      if (v.is_string() && too_long(v.get_ref<const std::string&>())) return field;
      return std::nullopt;
    case K::Optional: return v.is_null() ? std::nullopt : long_text(v, t.items[0], field, depth);
    case K::List:
    case K::FixedList:
      if (!v.is_array()) return std::nullopt;
      for (const Json& item : v) {
        if (auto found = long_text(item, t.items[0], field, depth + 1)) return found;
      }
      return std::nullopt;
    case K::Map:
      if (!v.is_object()) return std::nullopt;
      for (const Json& item : v) {
        if (auto found = long_text(item, t.items[1], field, depth + 1)) return found;
      }
      return std::nullopt;
    case K::Tuple:
      if (!v.is_array()) return std::nullopt;
      for (std::size_t i = 0; i < v.size() && i < t.items.size(); ++i) {
        if (auto found = long_text(v[i], t.items[i], field, depth + 1)) return found;
      }
      return std::nullopt;
    case K::Named: {
      const NamedType* named = find_named_type(t.name);
      if (!named || named->kind != NamedType::Kind::Record) return std::nullopt;
      // A record comes as an object by key or as an array of its fields in order.
      const bool positional = v.is_array();
      if (!positional && !v.is_object()) return std::nullopt;
      for (std::size_t i = 0; i < named->fields.size(); ++i) {
        const FieldDesc& f = named->fields[i];
        const Json* value = nullptr;
        if (positional) {
          // An array shorter than the record leaves its last fields without a value; they are
          // skipped like absent keys.
          if (i < v.size()) value = &v[i];
        } else if (auto it = v.find(f.name); it != v.end()) {
          value = &*it;
        }
        if (!value) continue;
        if (auto found = long_text(*value, named->field_types[i], Field{f.label, f.name}, depth + 1)) return found;
      }
      return std::nullopt;
    }
    case K::I32:
    case K::Bool:
    case K::Unit: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, which the mask picks out: the two bytes C3 A9 count
  // as one character.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

Result<void> check_cell_chars(std::string_view text, std::string_view field) {
  if (too_long(text)) return fail(too_long_error(field));
  return ok();
}

std::string key_label(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  // Each capital after the first character starts a new word, so "itemID" becomes "Item i d".
  for (char c : key) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (out.empty()) {
      out += upper || c < 'a' || c > 'z' ? c : char(c - 'a' + 'A');
    } else if (upper) {
      out += ' ';
      out += char(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

Result<void> check_argument_texts(const CommandSpec& command, const Json& args) {
  if (!args.is_object()) return ok();
  for (const Param& p : command.params) {
    if (p.notation.empty() || p.label == kOwnLengthRule) continue;
    auto it = args.find(p.key);
    if (it == args.end()) continue;
    auto type = parse_type(p.notation, nullptr);
    // A notation that does not parse is passed over without an error, leaving its parameter
    // unmeasured.
    if (!type) continue;
    if (auto found = long_text(*it, *type, Field{p.label, p.key}, 0)) {
      return fail(too_long_error(found->label.empty() ? key_label(found->key) : std::string(found->label)));
    }
  }
  return ok();
}

}  // namespace kv
