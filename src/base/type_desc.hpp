#pragma once
// The types of the command interface, written as the command table declares
// them: i32, bool, string, unit, T?, list<T>, list<T> of fixed length N,
// map<K, V>, (A, B) and named records, enumerations and tagged unions
// ("BoqView", "Access", "CommandError").
// Named types live in one registry; each is registered once, beside the code
// that writes or reads its JSON, with a TypeRegistration at namespace scope.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/own_length_rule.hpp"

namespace kv {

struct TypeDesc {
  enum class Kind { I32, Bool, String, Unit, Optional, List, FixedList, Map, Tuple, Named };
  Kind kind = Kind::Unit;
  std::string name;             // Named: the registered name
  std::vector<TypeDesc> items;  // Optional, List, FixedList: the inner type; Map: key, value; Tuple: elements
  std::size_t length = 0;       // FixedList: the exact number of elements
};

// Reads a notation; empty with `error` set when it is malformed.
std::optional<TypeDesc> parse_type(std::string_view notation, std::string* error);

// The notation of a type, written the one way (`map<string, i32>`, `list<CellEdit>?`).
std::string type_notation(const TypeDesc& type);

// Every named type a type mentions, in the order they appear (not their fields').
void named_types_in(const TypeDesc& type, std::vector<std::string>& out);

// One field of a named record: its JSON key and its type. `optional`: the key
// may be left out of the object (a null value is a matter of the type, `T?`).
// `label`: how a refusal of a too long text names the field, as its form does
// ("CR no."); empty: the key in words ("costCategory" -> "Cost category");
// kOwnLengthRule: the command checks the text's length itself (base/stored_text.hpp).
// `doc`: the field's documentation for the front end, in the form of a
// command's (each line with its leading blank, lines joined by a line feed).
struct FieldDesc {
  std::string_view name;
  std::string_view notation;
  bool optional = false;
  std::string_view label = {};
  std::string_view doc = {};
};

// One variant of a tagged union: the tag's text, the members that stand
// beside the tag, or (`members_of`) the fields of a named record placed
// directly beside it, and its documentation.
struct VariantDesc {
  std::string_view name;
  std::vector<FieldDesc> fields = {};
  std::string_view members_of = {};
  std::string_view doc = {};
};

// A record, an enumeration of texts, or a tagged union: an object whose `tag`
// key names its variant and whose other keys are that variant's members.
// `key`: the type's full path ("korvata_lib::repo::boq::BoqView"), `name` the
// name the front end knows it by.
struct NamedType {
  enum class Kind { Record, Enum, Union };
  std::string key;
  std::string_view name;
  Kind kind = Kind::Record;
  std::string_view doc;
  std::vector<FieldDesc> fields;            // Record
  std::vector<std::string_view> variants;   // Enum, Union: the wire texts, in order
  std::string_view tag;                     // Union: the key naming the variant
  std::vector<VariantDesc> cases;           // Enum, Union: each variant with its documentation
  std::vector<TypeDesc> field_types;        // Record: the parsed `fields[i].notation`
  std::vector<std::vector<TypeDesc>> case_types;  // Union: the parsed notations of each case's fields
};

// `path` is the declaring module and the name, "repo::boq::BoqView"; a type
// the front end knows under another name than its declared one is written
// "domain::report::Block as ReportBlock".
NamedType record_type(std::string_view path, std::vector<FieldDesc> fields, std::string_view doc = {});
NamedType enum_type(std::string_view path, std::vector<std::string_view> variants, std::string_view doc = {});
// An enumeration whose values carry documentation (only `name` and `doc` of each case count).
NamedType documented_enum_type(std::string_view path, std::vector<VariantDesc> values, std::string_view doc = {});
NamedType union_type(std::string_view path, std::string_view tag, std::vector<VariantDesc> cases,
                     std::string_view doc = {});

// Registers a named type while the program starts:
//   const TypeRegistration kUserRowType{record_type("repo::users::UserRow", {{"id", "i32"}, {"email", "string?"}})};
// A name given twice or a field type that does not parse is kept as a problem
// of the registry (registry_problems()), reported by the catalogue.
struct TypeRegistration {
  explicit TypeRegistration(NamedType type);
};

// The registered type of that exact name; null when there is none.
const NamedType* find_named_type(std::string_view name);

// Every registered type, in the order of registration.
const std::vector<const NamedType*>& registered_types();

// Duplicate names and unreadable field notations met while registering.
const std::vector<std::string>& registry_problems();

// Empty when the JSON value is of the type; else where and how it differs
// ("items[2].qty: expected string, got integer"). Records must hold every
// field that is not optional and no other key; null only where the type is T?.
// `positional`: a record may also come as an array of all its fields in order,
// as the argument decoders accept.
std::optional<std::string> value_mismatch(const Json& value, const TypeDesc& type, bool positional = false);

// camelCase key <-> snake_case name: `projectId` <-> `project_id`.
std::string snake_case(std::string_view camel);
std::string camel_case(std::string_view snake);

}  // namespace kv
