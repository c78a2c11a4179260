/*
 * Keeps a registry of named record, enum and union types, parses the text notation of types into
 * TypeDesc trees, and checks JSON values against those trees. TypeRegistration parses the notation
 * of each field once and stores the trees beside the fields; value_mismatch then walks value and
 * tree together and answers the first difference as a path with a reason. Names are looked up only
 * during that walk, so types may refer to one another whatever order they register in. The
 * registry is shared by the process and has no lock, so registration has to finish before other
 * threads read it.
 */
#include "base/type_desc.hpp"

#include <cctype>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kv {

namespace {

using K = TypeDesc::Kind;

TypeDesc wrap(K kind, std::vector<TypeDesc> items) {
  TypeDesc t;
  t.kind = kind;
  t.items = std::move(items);
  return t;
}

// Recursive descent over the notation: type reads a primary and its trailing `?` marks, and
// primary reads a tuple, scalar, list, map or name. A fault is kept in error_ and makes whole
// answer nullopt, even where expect noted it and the parse went on for a while.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<TypeDesc> whole(std::string* error) {
    auto t = type();
    skip();
    // Text left after a complete type is a fault: `i32 x` reads i32, then reports `x` as
    // unexpected.
    if (t && pos_ != text_.size()) fault("unexpected `" + std::string(text_.substr(pos_)) + "`");
    if (!error_.empty()) {
      if (error) *error = fmt::format("`{}`: {}", text_, error_);
      return std::nullopt;
    }
    return t;
  }

 private:
  void skip() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool eat(std::string_view token) {
    skip();
    // pos_ never passes the end of text_, so at the end substr gives an empty view instead of
    // throwing, and no token matches it.
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  void expect(std::string_view token) {
    if (!eat(token)) fault(fmt::format("expected `{}`", token));
  }
  void fault(std::string text) {
    // The first fault wins, since later ones may only be its consequences.
    if (error_.empty()) error_ = std::move(text);
  }
  std::string word() {
    skip();
    std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Each `?` wraps what has been read so far, so `list<i32>?` is an optional list while
  // `list<i32?>` is a list of optionals.
  std::optional<TypeDesc> type() {
    auto t = primary();
    if (!t) return t;
    while (error_.empty() && eat("?")) t = wrap(K::Optional, {std::move(*t)});
    return t;
  }

  std::optional<TypeDesc> primary() {
    // expect notes a fault without stopping, so the descent ends here: in `map<i32 string>` the
    // missing comma is noted and the value's primary returns at once.
    if (!error_.empty()) return std::nullopt;
    if (eat("(")) {
      std::vector<TypeDesc> elements;
      do {
        auto e = type();
        if (!e) return std::nullopt;
        elements.push_back(std::move(*e));
      } while (eat(","));
      expect(")");
      // Parentheses are not grouping: `(i32)` is refused rather than read as i32.
      if (elements.size() < 2) fault("a tuple needs two elements or more");
      return wrap(K::Tuple, std::move(elements));
    }
    std::string w = word();
    if (w.empty()) {
      fault("expected a type");
      return std::nullopt;
    }
    if (w == "i32") return wrap(K::I32, {});
    if (w == "bool") return wrap(K::Bool, {});
    if (w == "string") return wrap(K::String, {});
    if (w == "unit") return wrap(K::Unit, {});
    if (w == "list" || w == "map") {
      expect("<");
      auto first = type();
      if (!first) return std::nullopt;
      if (w == "map") {
        expect(",");
        auto value = type();
        if (!value) return std::nullopt;
        expect(">");
        return wrap(K::Map, {std::move(*first), std::move(*value)});
      }
      expect(">");
      // The length stands after the closing bracket, as in `list<i32> of fixed length 3`, the form
      // type_notation writes.
      if (eat("of fixed length")) {
        std::string n = word();
        // With one to six digits and nothing else, stoul below can neither throw nor overflow; the
        // largest length is 999999.
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 6) {
          fault("expected a length");
          return std::nullopt;
        }
        TypeDesc t = wrap(K::FixedList, {std::move(*first)});
        t.length = std::stoul(n);
        return t;
      }
      return wrap(K::List, {std::move(*first)});
    }
    // A capital first letter is what makes a word a type name. Whether that name is registered is
    // not asked here, since its type may register later.
    if (!std::isupper(static_cast<unsigned char>(w[0]))) {
      fault(fmt::format("unknown scalar `{}`", w));
      return std::nullopt;
    }
    TypeDesc t;
    t.kind = K::Named;
    t.name = std::move(w);
    return t;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

// A std::map never moves its nodes, so the pointers in in_order, and those find_named_type hands
// out, stay good while more types register. The keys are views that own no characters, so the text
// behind a name has to outlive the registry.
struct Registry {
  std::map<std::string_view, NamedType> by_name;
  std::vector<const NamedType*> in_order;
  std::vector<std::string> problems;
};

// Built on the first call, so a registration made during static initialisation finds it ready
// whichever source file is initialised first.
Registry& registry() {
  static Registry r;
  return r;
}

std::string kind_of(const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer";
    case nlohmann::json::value_t::number_float: return "float";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    default: return "value";
  }
}

bool is_i32(const Json& v) {
  // A whole number written as 1.0 is parsed as a float and so is refused.
  if (!v.is_number_integer()) return false;
  // Unsigned values are compared as unsigned: 18446744073709551615 converted to int64 would become
  // -1 and pass the range test below.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max());
  auto n = v.get<std::int64_t>();
  return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

// Extends a path by one step: "items" with "[2]" gives "items[2]", and with "name" gives
// "items.name". With no path yet, an index starts from "value", as in "value[2]", while a field
// name stands alone.
std::string at(const std::string& path, const std::string& step) {
  if (path.empty()) return step.front() == '[' ? "value" + step : step;
  return path + (step.front() == '[' ? "" : ".") + step;
}

std::optional<std::string> members_mismatch(const Json& v, std::string_view type, const std::vector<FieldDesc>& fields,
                                            const std::vector<TypeDesc>& types, const std::string& path,
                                            bool positional);
std::optional<std::string> union_mismatch(const Json& v, const NamedType& named, const std::string& path,
                                          bool positional);

// Walks depth first and answers the first difference, or nullopt when the value fits. `path` says
// where v stands and is empty at the top. With `positional`, a record may also come as an array of
// its fields, and keys that its type does not list are let through; the flag reaches nested values
// too.
std::optional<std::string> mismatch(const Json& v, const TypeDesc& t, const std::string& path, bool positional) {
  auto wrong = [&](std::string_view expected) -> std::optional<std::string> {
    return fmt::format("{}: expected {}, got {}", path.empty() ? "value" : path, expected, kind_of(v));
  };
  switch (t.kind) {
    case K::I32: return is_i32(v) ? std::nullopt : wrong("i32");
    case K::Bool: return v.is_boolean() ? std::nullopt : wrong("bool");
    case K::String: return v.is_string() ? std::nullopt : wrong("string");
    case K::Unit: return v.is_null() ? std::nullopt : wrong("null");
    case K::Optional: return v.is_null() ? std::nullopt : mismatch(v, t.items[0], path, positional);
    case K::List:
    case K::FixedList:
    case K::Tuple: {
      if (!v.is_array()) return wrong(type_notation(t));
      if (t.kind == K::FixedList && v.size() != t.length) {
        return fmt::format("{}: expected {} elements, got {}", path.empty() ? "value" : path, t.length, v.size());
      }
      if (t.kind == K::Tuple && v.size() != t.items.size()) {
        return fmt::format("{}: expected {} elements, got {}", path.empty() ? "value" : path, t.items.size(),
                           v.size());
      }
      for (std::size_t i = 0; i < v.size(); ++i) {
        // The size check above keeps t.items[i] in range for a tuple; the elements of a list share
        // the one type in items[0].
        const TypeDesc& element = t.kind == K::Tuple ? t.items[i] : t.items[0];
        if (auto m = mismatch(v[i], element, at(path, fmt::format("[{}]", i)), positional)) return m;
      }
      return std::nullopt;
    }
    case K::Map: {
      if (!v.is_object()) return wrong(type_notation(t));
      for (auto it = v.begin(); it != v.end(); ++it) {
        std::string step = fmt::format("[{}]", Json(it.key()).dump());
        if (t.items[0].kind == K::I32) {
          // Object keys are strings, so an i32 key is parsed and has to print back exactly: "7"
          // passes, "07" does not parse, and " 7" parses but prints without its space. With
          // exceptions off, a failed parse gives a discarded value, which is_i32 refuses.
          Json key = Json::parse(it.key(), nullptr, false);
          if (!is_i32(key) || key.dump() != it.key()) return fmt::format("{}: key is not an i32", at(path, step));
        }
        if (auto m = mismatch(it.value(), t.items[1], at(path, step), positional)) return m;
      }
      return std::nullopt;
    }
    case K::Named: {
      const NamedType* named = find_named_type(t.name);
      if (!named) return fmt::format("{}: `{}` is not a registered type", path.empty() ? "value" : path, t.name);
      if (named->kind == NamedType::Kind::Enum) {
        if (!v.is_string()) return wrong(t.name);
        for (std::string_view variant : named->variants) {
          if (variant == v.get_ref<const std::string&>()) return std::nullopt;
        }
        return fmt::format("{}: {} is not a variant of {}", path.empty() ? "value" : path, v.dump(), t.name);
      }
      if (named->kind == NamedType::Kind::Union) return union_mismatch(v, *named, path, positional);
      if (positional && v.is_array()) {
        // In an array only the position tells which field an element is, so the count must match
        // in full; optional fields cannot be left out as they can from an object.
        if (v.size() != named->fields.size()) {
          return fmt::format("{}: expected {} with {} elements, got {}", path.empty() ? "value" : path, t.name,
                             named->fields.size(), v.size());
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (auto m = mismatch(v[i], named->field_types[i], at(path, std::string(named->fields[i].name)), true)) {
            return m;
          }
        }
        return std::nullopt;
      }
      if (!v.is_object()) return wrong(t.name);
      if (auto m = members_mismatch(v, t.name, named->fields, named->field_types, path, positional)) return m;
      // The fields have already passed, so this looks only for extra keys, and positional ends it
      // before the first one.
      for (auto it = v.begin(); !positional && it != v.end(); ++it) {
        bool known = false;
        for (const FieldDesc& field : named->fields) known = known || field.name == it.key();
        if (!known) return fmt::format("{}: not a field of {}", at(path, it.key()), t.name);
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The fields of a record (or of a union's case) present and of their types;
// an argument may carry keys its record does not list (the decoders pass over them).
std::optional<std::string> members_mismatch(const Json& v, std::string_view type, const std::vector<FieldDesc>& fields,
                                            const std::vector<TypeDesc>& types, const std::string& path,
                                            bool positional) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& field = fields[i];
    auto found = v.find(field.name);
    std::string where = at(path, std::string(field.name));
    if (found == v.end()) {
      // The optional flag excuses an absent key only. A key that is present with null still has to
      // fit its type, so it passes only where the notation allows null.
      if (field.optional) continue;
      return fmt::format("{}: missing ({} requires it)", where, type);
    }
    if (auto m = mismatch(*found, types[i], where, positional)) return m;
  }
  return std::nullopt;
}

// Picks the case whose name equals the tag's string, then checks that case's fields as a record's
// are checked. A tag that is missing, not a string or not among the cases is reported at the tag's
// own path.
std::optional<std::string> union_mismatch(const Json& v, const NamedType& named, const std::string& path,
                                          bool positional) {
  std::string where = path.empty() ? "value" : path;
  // A union has to be an object even when positional is set, because its case is found by the
  // tag's key; the flag matters only for extra keys and the values inside.
  if (!v.is_object()) return fmt::format("{}: expected {}, got {}", where, named.name, kind_of(v));
  auto tag = v.find(named.tag);
  std::string tag_at = at(path, std::string(named.tag));
  if (tag == v.end()) return fmt::format("{}: missing ({} requires it)", tag_at, named.name);
  if (!tag->is_string()) return fmt::format("{}: expected string, got {}", tag_at, kind_of(*tag));
  for (std::size_t c = 0; c < named.cases.size(); ++c) {
    const VariantDesc& variant = named.cases[c];
    if (variant.name != tag->get_ref<const std::string&>()) continue;
    const std::vector<FieldDesc>* fields = &variant.fields;
    // TypeRegistration fills case_types in the order of cases, so one index serves both.
    const std::vector<TypeDesc>* types = &named.case_types[c];
    std::string_view owner = named.name;
    // Such a case takes its fields from another registered type, looked up now so that it may
    // register after the union. owner changes with it, so a missing field is reported as required
    // by that type.
    if (!variant.members_of.empty()) {
      const NamedType* record = find_named_type(variant.members_of);
      if (!record) return fmt::format("{}: `{}` is not a registered type", where, variant.members_of);
      fields = &record->fields;
      types = &record->field_types;
      owner = record->name;
    }
    if (auto m = members_mismatch(v, owner, *fields, *types, path, positional)) return m;
    for (auto it = v.begin(); !positional && it != v.end(); ++it) {
      // The tag need not be listed among the case's fields, so it counts as known from the start.
      bool known = it.key() == named.tag;
      for (const FieldDesc& field : *fields) known = known || field.name == it.key();
      if (!known) return fmt::format("{}: not a field of {} \"{}\"", at(path, it.key()), named.name, variant.name);
    }
    return std::nullopt;
  }
  return fmt::format("{}: {} is not a variant of {}", tag_at, tag->dump(), named.name);
}

}  // namespace

// `error` may be null when the reason is not wanted; it is written only on failure.
std::optional<TypeDesc> parse_type(std::string_view notation, std::string* error) {
  return Parser(notation).whole(error);
}

// Writes the form parse_type reads, so a parsed type comes back as the same tree, with its spacing
// made uniform: `map<i32,string>` is written `map<i32, string>`.
std::string type_notation(const TypeDesc& t) {
  switch (t.kind) {
    case K::I32: return "i32";
    case K::Bool: return "bool";
    case K::String: return "string";
    case K::Unit: return "unit";
    case K::Optional: return type_notation(t.items[0]) + "?";
    case K::List: return "list<" + type_notation(t.items[0]) + ">";
    case K::FixedList: return fmt::format("list<{}> of fixed length {}", type_notation(t.items[0]), t.length);
    case K::Map: return "map<" + type_notation(t.items[0]) + ", " + type_notation(t.items[1]) + ">";
    case K::Tuple: {
      std::string out = "(";
      for (std::size_t i = 0; i < t.items.size(); ++i) out += (i ? ", " : "") + type_notation(t.items[i]);
      return out + ")";
    }
    case K::Named: return t.name;
  }
  return "unit";
}

// Appends names in the order they are written, repeats included: `(A, list<A>)` gives A twice. It
// does not follow a name into that type's own fields, so types that refer to each other cannot
// make it loop.
void named_types_in(const TypeDesc& t, std::vector<std::string>& out) {
  if (t.kind == K::Named) out.push_back(t.name);
  for (const TypeDesc& inner : t.items) named_types_in(inner, out);
}

namespace {

// "repo::boq::BoqView" -> key "korvata_lib::repo::boq::BoqView", name "BoqView";
// "domain::report::Block as ReportBlock" -> key "korvata_lib::domain::report::Block", name "ReportBlock".
NamedType named_at(std::string_view path, NamedType::Kind kind, std::string_view doc) {
  NamedType t;
  t.kind = kind;
  t.doc = doc;
  std::string_view declared = path;
  if (auto as = path.find(" as "); as != std::string_view::npos) {
    declared = path.substr(0, as);
    t.name = path.substr(as + 4);
  } else {
    auto colons = path.rfind("::");
    t.name = colons == std::string_view::npos ? path : path.substr(colons + 2);
  }
  t.key = "korvata_lib::" + std::string(declared);
  return t;
}

std::vector<TypeDesc> parsed_fields(std::string_view type, const std::vector<FieldDesc>& fields,
                                    std::vector<std::string>& problems) {
  std::vector<TypeDesc> out;
  for (const FieldDesc& field : fields) {
    std::string error;
    auto parsed = parse_type(field.notation, &error);
    if (!parsed) {
      problems.push_back(fmt::format("type {}: field {}: {}", type, field.name, error));
      // A default tree stands in for the one that failed, so the result keeps one entry per field
      // and its indexes still match those of `fields`.
      parsed = TypeDesc{};
    }
    out.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace

// The builders from here on leave field_types and case_types empty. TypeRegistration fills them,
// and mismatch indexes them by field, so a type has to be registered before values are checked
// against it.
NamedType record_type(std::string_view path, std::vector<FieldDesc> fields, std::string_view doc) {
  NamedType t = named_at(path, NamedType::Kind::Record, doc);
  t.fields = std::move(fields);
  return t;
}

NamedType enum_type(std::string_view path, std::vector<std::string_view> variants, std::string_view doc) {
  NamedType t = named_at(path, NamedType::Kind::Enum, doc);
  // Copied into cases first, because the next line moves the vector away.
  for (std::string_view v : variants) t.cases.push_back({v});
  t.variants = std::move(variants);
  return t;
}

NamedType documented_enum_type(std::string_view path, std::vector<VariantDesc> values, std::string_view doc) {
  NamedType t = named_at(path, NamedType::Kind::Enum, doc);
  // Keeps only the name and doc of each value, since an enum value is a bare string compared by
  // name.
  for (const VariantDesc& v : values) t.cases.push_back({v.name, {}, {}, v.doc});
  for (const VariantDesc& v : t.cases) t.variants.push_back(v.name);
  return t;
}

NamedType union_type(std::string_view path, std::string_view tag, std::vector<VariantDesc> cases,
                     std::string_view doc) {
  NamedType t = named_at(path, NamedType::Kind::Union, doc);
  t.tag = tag;
  for (const VariantDesc& c : cases) t.variants.push_back(c.name);
  t.cases = std::move(cases);
  return t;
}

// Parses the notations of the fields and cases, then moves the type into the registry. A notation
// that does not parse or a name already taken is noted in problems, which registry_problems
// answers, and start-up goes on.
TypeRegistration::TypeRegistration(NamedType type) {
  Registry& r = registry();
  type.field_types = parsed_fields(type.name, type.fields, r.problems);
  for (const VariantDesc& c : type.cases) type.case_types.push_back(parsed_fields(type.name, c.fields, r.problems));
  std::string_view name = type.name;
  // When the name is taken, emplace keeps the earlier type and the later one is not listed in
  // in_order, though faults in its fields are already among the problems.
  auto [it, inserted] = r.by_name.emplace(name, std::move(type));
  if (!inserted) {
    r.problems.push_back(fmt::format("Type '{}' is registered multiple times.", name));
    return;
  }
  r.in_order.push_back(&it->second);
}

const NamedType* find_named_type(std::string_view name) {
  const Registry& r = registry();
  auto it = r.by_name.find(name);
  return it == r.by_name.end() ? nullptr : &it->second;
}

const std::vector<const NamedType*>& registered_types() { return registry().in_order; }

const std::vector<std::string>& registry_problems() { return registry().problems; }

std::optional<std::string> value_mismatch(const Json& value, const TypeDesc& type, bool positional) {
  return mismatch(value, type, "", positional);
}

// Every capital gets an underscore before it, even at the start: "unitRate" gives "unit_rate", and
// "UnitRate" gives "_unit_rate".
std::string snake_case(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += char(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// An underscore is dropped and raises the next character if that is a lower-case letter:
// "line_2_total" gives "line2Total". snake_case cannot restore the underscore before a digit, so
// it turns that back into "line2_total".
std::string camel_case(std::string_view snake) {
  std::string out;
  bool raise = false;
  for (char c : snake) {
    if (c == '_') {
      raise = true;
      continue;
    }
    out += raise && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    raise = false;
  }
  return out;
}

}  // namespace kv
