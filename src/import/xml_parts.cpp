/*
 * Turns the raw bytes of a package part into a pugixml tree and gives the lookups the readers use
 * on it. Parsing charges the part's start tags to the shared budget, then marks characters XML
 * cannot carry, and only then hands the buffer to pugixml, which builds the tree inside it.
 * Relationship tables come out of such a tree as maps, whose targets become zip part names once
 * joined to the owner's folder. OOXML string escapes are a layer above XML, so they are undone
 * separately, on text taken from the tree.
 */
#include "import/xml_parts.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/utf8_chars.hpp"

namespace kv::import {

std::string_view local_name(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (local_name(a.name()) == local) return a;
  }
  return {};
}

// A null node has no children and yields a null node, so calls can be nested without a check
// between them.
pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && is_named(c, local)) return c;
  }
  return {};
}

namespace {

// The value of the numeric character reference at text[at] ("&#" already
// seen), and where it ends; nullopt when it is not one. Values above the
// code space are capped, so they stay above it.
std::optional<std::pair<std::uint32_t, std::size_t>> char_reference(std::string_view text, std::size_t at) {
  std::size_t i = at + 2;
  int base = 10;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
    if (d < 0) break;
    // The cap also keeps the sum within 32 bits: 0x200000 * 16 + 15 still fits, however many
    // digits follow.
    value = std::min<std::uint32_t>(value * base + d, 0x200000);
  }
  // Without a digit or the closing semicolon the caller copies the characters as they stand.
  if (digits == 0 || i >= text.size() || text[i] != ';') return std::nullopt;
  return std::pair{value, i + 1};
}

}  // namespace

// The text never grows: the shortest reference replaced, "&#0;", turns four bytes into one.
void mark_unusable_characters(std::string& text) {
  if (text.find('\0') == std::string::npos && text.find("&#") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::string_view in(text);
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] == '\0') {
      out += '\xFF';
      ++i;
      continue;
    }
    if (in[i] == '&' && i + 1 < in.size() && in[i + 1] == '#') {
      if (auto ref = char_reference(in, i)) {
        std::uint32_t v = ref->first;
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
          out += '\xFF';
          i = ref->second;
          continue;
        }
      }
    }
    out += in[i++];
  }
  text = std::move(out);
}

// "<a><b/></a>" counts 2. Comments and declarations count as well, so the result is never below
// the number of elements, unless the scan stopped early, and then it already exceeds the limit.
std::uint64_t count_start_tags(std::string_view text, std::uint64_t limit) {
  std::uint64_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // In chunks of a fixed length, which the compiler turns into vector code
  // (each looks at the byte after it, still inside the text), then the rest
  // byte by byte. A part past the limit stops at the next check.
  constexpr std::size_t kChunk = 64, kCheck = 1 << 16;
  std::size_t i = 0;
  // The strict comparison leaves one byte after the chunk, which the last step reads as p[i + 64].
  for (std::size_t check = kCheck; i + kChunk < size; i += kChunk) {
    unsigned chunk = 0;
    for (std::size_t j = 0; j < kChunk; ++j) chunk += (p[i + j] == '<') & (p[i + j + 1] != '/');
    n += chunk;
    if (i >= check) {
      if (n > limit) return n;
      check += kCheck;
    }
  }
  for (; i < size; ++i) n += (p[i] == '<') & (i + 1 == size || p[i + 1] != '/');
  return n;
}

tl::expected<void, std::string> parse_part(pugi::xml_document& doc, std::string& text, std::string_view part,
                                           XmlBudget* budget) {
  if (budget) {
    const std::uint64_t before = budget->elements.load();
    // The minimum keeps the subtraction from wrapping once the budget is overrun; the limit is
    // then 0.
    const std::uint64_t tags = count_start_tags(text, kMaxXmlElements - std::min(before, kMaxXmlElements));
    // fetch_add returns the total before this part, so threads parsing at once each see a distinct
    // sum and cannot both take the last of the budget. Tags stay charged after a failure.
    if (budget->elements.fetch_add(tags) + tags > kMaxXmlElements) {
      return tl::unexpected(fmt::format("the workbook holds more than {} XML elements", kMaxXmlElements));
    }
  }
  mark_unusable_characters(text);
  // parse_ws_pcdata_single keeps white space that is an element's only content, so <t> </t> still
  // reads as one space. Naming the encoding turns off pugixml's detection.
  pugi::xml_parse_result result = doc.load_buffer_inplace(text.data(), text.size(),
                                                          pugi::parse_default | pugi::parse_ws_pcdata_single,
                                                          pugi::encoding_utf8);
  if (!result) {
    return tl::unexpected(
        fmt::format("{}: malformed XML: {} at byte {}", part, result.description(), result.offset));
  }
  return {};
}

std::map<std::string, std::string> relationship_targets(const pugi::xml_document& rels,
                                                        std::map<std::string, std::string>* types) {
  std::map<std::string, std::string> out;
  for (pugi::xml_node rel : rels.document_element().children()) {
    if (rel.type() != pugi::node_element || !is_named(rel, "Relationship")) continue;
    pugi::xml_attribute id = rel.attribute("Id");
    pugi::xml_attribute target = rel.attribute("Target");
    // An entry lacking either attribute is left out of both maps; one lacking only Type gets an
    // empty type.
    if (!id || !target) continue;
    out[id.value()] = target.value();
    if (types) (*types)[id.value()] = rel.attribute("Type").value();
  }
  return out;
}

std::string resolve_target(std::string_view folder, std::string_view target) {
  std::vector<std::string> parts;
  auto push_path = [&](std::string_view path) {
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view seg = path.substr(0, slash);
      if (seg == "..") {
        // At the root ".." is ignored, so a name cannot climb out of the package. "xl" with
        // "../docProps/app.xml" gives "docProps/app.xml".
        if (!parts.empty()) parts.pop_back();
      } else if (!seg.empty() && seg != ".") {
        parts.emplace_back(seg);
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  };
  if (!target.starts_with('/')) push_path(folder);
  push_path(target);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string rels_part_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
  return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

std::string unescape_ooxml(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && text[i + 6] == '_') {
      int a = hex(text[i + 2]), b = hex(text[i + 3]), c = hex(text[i + 4]), d = hex(text[i + 5]);
      if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
        char32_t cp = char32_t((a << 12) | (b << 8) | (c << 4) | d);
        // Surrogate values are no characters on their own, so such an escape stays in the text as
        // written.
        if (cp < 0xD800 || cp > 0xDFFF) {
          append_utf8(cp, out);
          // Skipping the whole escape means its result is not read again: "_x005F_x000D_" yields
          // "_" and then "x000D_", the literal text "_x000D_".
          i += 7;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace kv::import
