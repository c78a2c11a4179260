#include "import/cell_links.hpp"

#include <pugixml.hpp>

#include <fmt/format.h>

#include "base/utf8_chars.hpp"
#include "import/xml_parts.hpp"
#include "import/zip_reader.hpp"

namespace kv::import {

namespace {

// Parses what it can: after a parse error pugixml keeps the tree read so far.
// A part past the element budget is not parsed at all.
void parse_best_effort(pugi::xml_document& doc, std::string& text) {
  if (count_start_tags(text, kMaxXmlElements) > kMaxXmlElements) return;
  mark_unusable_characters(text);
  doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

template <class Visit>
void each_element(const pugi::xml_node& root, std::string_view local, Visit&& visit) {
  for (pugi::xml_node n = root.first_child(); n;) {
    if (n.type() == pugi::node_element && is_named(n, local)) visit(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

// The links of the worksheet part `name`: those another reader found, or
// those of the part read here; nothing when the part cannot be read or is no
// UTF-8 text. `own` holds a part read here.
const PartLinks* sheet_part_links(const ZipReader& zip, const std::string& name, const ReadParts& read,
                                  PartLinks& own) {
  auto index = zip.find(name);
  if (!index) return nullptr;
  if (auto known = read.find(*index); known != read.end()) {
    if (!zip.count_read(known->second.inflated) || !known->second.text) return nullptr;
    return &known->second;
  }
  auto text = zip.read(*index);
  if (!text) return nullptr;
  own = part_links(*text);
  if (!own.text) return nullptr;
  if (own.mentions) {
    pugi::xml_document doc;
    parse_best_effort(doc, *text);
    add_hyperlinks(doc, *text, own);
  }
  return &own;
}

}  // namespace

PartLinks part_links(std::string_view text) {
  PartLinks part;
  part.inflated = text.size();
  part.text = is_valid_utf8(text);
  part.mentions = text.find("hyperlink") != std::string_view::npos;
  return part;
}

void add_hyperlinks(const pugi::xml_document& doc, std::string_view text, PartLinks& part) {
  if (!part.mentions) return;
  auto value = [](const pugi::xml_attribute& a) { return a ? std::optional<std::string>(a.value()) : std::nullopt; };
  auto take = [&](const pugi::xml_node& h) {
    if (h.type() != pugi::node_element || !is_named(h, "hyperlink")) return;
    part.hyperlinks.push_back({value(attribute(h, "ref")), value(attribute(h, "id")), value(attribute(h, "location"))});
  };
  // Every element of the tree in document order, as each_element walks it,
  // but for a child of the root element whose span of the text (from its
  // name to the next node's) holds no "hyperlink": an element's name stays
  // where it was in the text parsed in place, so no hyperlink lies below it.
  // That passes over the sheet's cells, as a rule.
  auto may_hold = [&](const pugi::xml_node& n) {
    const std::ptrdiff_t from = n.offset_debug();
    const pugi::xml_node next = n.next_sibling();
    const std::ptrdiff_t to = next ? next.offset_debug() : std::ptrdiff_t(text.size());
    if (from < 0 || to < from || std::size_t(to) > text.size()) return true;
    return text.substr(std::size_t(from), std::size_t(to - from)).find("hyperlink") != std::string_view::npos;
  };
  const pugi::xml_node root = doc.document_element();
  for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
    take(top);
    if (top != root) {
      each_element(top, "hyperlink", take);
      continue;
    }
    for (pugi::xml_node n = top.first_child(); n; n = n.next_sibling()) {
      if (!may_hold(n)) continue;
      take(n);
      each_element(n, "hyperlink", take);
    }
  }
}

std::optional<std::string> read_zip_text(const ZipReader& zip, std::string_view name, std::uint64_t limit) {
  auto text = zip.read_named(name, false, limit);
  if (!text || !*text || !is_valid_utf8(**text)) return std::nullopt;
  return std::move(**text);
}

std::map<std::string, std::string> read_relationships(const std::optional<std::string>& text) {
  std::map<std::string, std::string> out;
  if (!text) return out;
  std::string buffer = *text;
  pugi::xml_document doc;
  parse_best_effort(doc, buffer);
  each_element(doc, "Relationship", [&](const pugi::xml_node& rel) {
    pugi::xml_attribute id = rel.attribute("Id");
    pugi::xml_attribute target = rel.attribute("Target");
    if (id && target) out[id.value()] = target.value();
  });
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view ref) {
  // Read as the text without its '$' signs, wherever they stand.
  std::size_t i = 0;
  auto skip_dollars = [&] {
    while (i < ref.size() && ref[i] == '$') ++i;
  };
  skip_dollars();
  std::uint32_t col = 0;
  std::size_t letters = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    char up = (ref[i] >= 'a') ? char(ref[i] - 32) : ref[i];
    col = col * 26u + std::uint32_t(up - 'A' + 1);
    ++i;
    ++letters;
    skip_dollars();
  }
  if (letters == 0) return std::nullopt;
  if (i < ref.size() && ref[i] == '+') {
    ++i;
    skip_dollars();
  }
  if (i == ref.size()) return std::nullopt;
  std::uint64_t row = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] == '$') continue;
    if (ref[i] < '0' || ref[i] > '9') return std::nullopt;
    row = row * 10 + std::uint64_t(ref[i] - '0');
    if (row > 0xFFFFFFFFull) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return std::make_pair(std::uint32_t(row - 1), col - 1);
}

CellLinks read_cell_links(const std::string& path) { return read_cell_links(path, ReadParts()); }

CellLinks read_cell_links(const std::string& path, const ReadParts& read) {
  CellLinks links;
  auto zip = ZipReader::open(path);
  if (!zip) return links;
  std::optional<std::string> workbook_text = read_zip_text(*zip, "xl/workbook.xml");
  if (!workbook_text) return links;
  auto workbook_rels = read_relationships(read_zip_text(*zip, "xl/_rels/workbook.xml.rels", kMaxRelationshipBytes));

  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  {
    pugi::xml_document doc;
    parse_best_effort(doc, *workbook_text);
    each_element(doc, "sheet", [&](const pugi::xml_node& s) {
      pugi::xml_attribute name = attribute(s, "name");
      pugi::xml_attribute id = attribute(s, "id");
      if (name && id) sheets.emplace_back(name.value(), id.value());
    });
  }
  for (const auto& [name, id] : sheets) {
    auto target = workbook_rels.find(id);
    if (target == workbook_rels.end()) continue;
    std::string_view t = target->second;
    while (t.starts_with('/')) t.remove_prefix(1);
    std::string part = t.starts_with("xl/") ? std::string(t) : "xl/" + std::string(t);
    PartLinks own;
    const PartLinks* sheet = sheet_part_links(*zip, part, read, own);
    if (!sheet) continue;
    // Most sheets have no links; their parts need no second tree.
    if (!sheet->mentions) {
      links[name].clear();
      continue;
    }
    std::size_t slash = part.rfind('/');
    std::string rels_name = slash == std::string::npos
                                ? fmt::format("xl/worksheets/_rels/{}.rels", part)
                                : fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
    auto sheet_rels = read_relationships(read_zip_text(*zip, rels_name, kMaxRelationshipBytes));

    auto& cells = links[name];
    cells.clear();  // a name listed twice keeps its last occurrence
    for (const PartLinks::Hyperlink& h : sheet->hyperlinks) {
      std::optional<std::string> link;
      if (h.id) {
        auto found = sheet_rels.find(*h.id);
        if (found != sheet_rels.end()) link = found->second;
      }
      if (!link && h.location) link = h.location;
      // A target that is not UTF-8 text (or names no character) is no link.
      if (!link || !h.ref || !is_valid_utf8(*link)) continue;
      std::string_view r = *h.ref;
      auto pos = parse_cell_ref(r.substr(0, r.find(':')));
      if (!pos) continue;
      cells[*pos] = std::move(*link);
    }
  }
  return links;
}

}  // namespace kv::import
