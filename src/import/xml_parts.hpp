#pragma once
// Reading the XML parts of a package with pugixml: names compared by their
// local part (r:id matches "id"), parse errors as text, relationship tables
// and the resolution of a relationship target to a part name.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>
#include <tl/expected.hpp>

namespace kv::import {

// The part of an element or attribute name after its namespace prefix.
std::string_view local_name(const char* name);
inline bool is_named(const pugi::xml_node& node, std::string_view local) {
  return local_name(node.name()) == local;
}
// The first attribute with that local name (an empty attribute when none).
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view local);
// The first child element with that local name.
pugi::xml_node child(const pugi::xml_node& node, std::string_view local);

// Replaces each NUL byte and each numeric character reference that names no
// character (0, a surrogate, beyond U+10FFFF) with the byte FF, which no UTF-8
// text holds, so that the text checks of the readers refuse it where it is
// used rather than the parser cutting or mangling the text.
void mark_unusable_characters(std::string& text);

// The most a relationship part (.rels) may inflate to: it lists the parts of a
// package and a sheet's links, nothing near the size of a sheet.
inline constexpr std::uint64_t kMaxRelationshipBytes = 16ull << 20;

// The elements the XML parts of one workbook may hold together: four per cell
// of the largest workbook read (kMaxCells), which covers cells, values, rows
// and their shared strings. Counted from the text before it is parsed, so
// that an oversized tree is never built; parts parsed on several threads at
// once count in one budget.
inline constexpr std::uint64_t kMaxXmlElements = 8'000'000;
struct XmlBudget {
  std::atomic<std::uint64_t> elements{0};
};

// The number of start tags ("<" not followed by "/") in the text, counted
// no further than just past `limit`.
std::uint64_t count_start_tags(std::string_view text, std::uint64_t limit = UINT64_MAX);

// Parses the text in place (the buffer must outlive the document), after
// mark_unusable_characters. With a budget, first adds the part's start tags to
// it and fails with "the workbook holds more than 8000000 XML elements" past
// kMaxXmlElements. On a parse error the document keeps what was read before it and the error reads
// "{part}: malformed XML: {description} at byte {offset}".
tl::expected<void, std::string> parse_part(pugi::xml_document& doc, std::string& text, std::string_view part,
                                           XmlBudget* budget = nullptr);

// Relationship Id → Target of a relationship part (exact, case-sensitive
// attribute names; later duplicates win). `types`, when given, receives Id → Type.
std::map<std::string, std::string> relationship_targets(const pugi::xml_document& rels,
                                                        std::map<std::string, std::string>* types = nullptr);

// The part name a relationship target names, seen from the folder of the part
// that owns the relationship ("xl"): an absolute target drops its "/", a
// relative one is joined to the folder, "../" steps up.
std::string resolve_target(std::string_view folder, std::string_view target);

// The relationship part of a part: xl/worksheets/sheet1.xml → xl/worksheets/_rels/sheet1.xml.rels.
std::string rels_part_of(std::string_view part);

// Unescapes the _xHHHH_ escapes of OOXML strings (_x000D_ is a carriage return).
std::string unescape_ooxml(std::string_view text);

}  // namespace kv::import
