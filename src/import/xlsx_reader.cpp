// Office Open XML workbooks (xlsx, xlsm, xlam): the workbook part, its
// relationships, shared strings, the number formats of the cell styles and
// every worksheet part, read with pugixml over the bounded zip reader.
#include <atomic>
#include <charconv>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/parts.hpp"
#include "import/cell_links.hpp"
#include "import/workbook.hpp"
#include "import/xml_parts.hpp"
#include "import/zip_reader.hpp"

namespace kv::import {

namespace {

using Fail = tl::unexpected<FormatFailure>;

Fail xlsx_failure(std::string text) { return Fail(FormatFailure{false, std::move(text)}); }

struct Part {
  std::string text;  // owns the buffer pugixml parsed in place
  pugi::xml_document doc;
};

// Reads and parses a part; nullopt when it is missing.
tl::expected<std::unique_ptr<Part>, std::string> load_part(const ZipReader& zip, const std::string& name,
                                                           XmlBudget& budget) {
  auto bytes = zip.read_named(name, true, name.ends_with(".rels") ? kMaxRelationshipBytes : kMaxZipEntryBytes);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", name, bytes.error()));
  if (!*bytes) return std::unique_ptr<Part>();
  auto part = std::make_unique<Part>();
  part->text = std::move(**bytes);
  if (auto parsed = parse_part(part->doc, part->text, name, &budget); !parsed) return tl::unexpected(parsed.error());
  return part;
}

// The text of a string item: its <t>, or the <t> of each rich run; phonetic runs are left out.
std::string string_item_text(const pugi::xml_node& si) {
  // Most items are one <t>: its text is unescaped as it stands.
  std::string_view first;
  std::string out;
  std::size_t pieces = 0;
  auto add = [&](std::string_view piece) {
    if (pieces++ == 0) {
      first = piece;
      return;
    }
    if (pieces == 2) out = first;
    out += piece;
  };
  for (pugi::xml_node c : si.children()) {
    if (c.type() != pugi::node_element) continue;
    if (is_named(c, "t")) {
      add(c.text().get());
    } else if (is_named(c, "r")) {
      pugi::xml_node t = child(c, "t");
      if (t) add(t.text().get());
    }
  }
  return unescape_ooxml(pieces > 1 ? std::string_view(out) : first);
}

std::optional<double> read_double(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Cell styles (index into cellXfs) whose number format shows a date or time.
std::vector<bool> date_styles(const pugi::xml_document* styles) {
  std::vector<bool> out;
  if (!styles) return out;
  pugi::xml_node root = styles->document_element();
  std::map<int, bool> custom;
  if (pugi::xml_node fmts = child(root, "numFmts")) {
    for (pugi::xml_node f : fmts.children()) {
      if (!is_named(f, "numFmt")) continue;
      custom[attribute(f, "numFmtId").as_int(-1)] = is_date_format_code(attribute(f, "formatCode").value());
    }
  }
  if (pugi::xml_node xfs = child(root, "cellXfs")) {
    for (pugi::xml_node xf : xfs.children()) {
      if (!is_named(xf, "xf")) continue;
      int id = attribute(xf, "numFmtId").as_int(0);
      auto it = custom.find(id);
      out.push_back(it != custom.end() ? it->second : is_date_format_id(id));
    }
  }
  return out;
}

struct Shared {
  std::vector<std::string> strings;
  std::vector<bool> date_style;
};

// What read_sheet_part reads of a cell: the first attribute and child element
// of each local name, as attribute() and child() find them, in one pass each.
struct CellNodes {
  pugi::xml_attribute r, t, s;
  pugi::xml_node v, f, is;
};

CellNodes cell_nodes(const pugi::xml_node& c) {
  CellNodes out;
  for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view n = local_name(a.name());
    if (n == "r" && !out.r) out.r = a;
    if (n == "t" && !out.t) out.t = a;
    if (n == "s" && !out.s) out.s = a;
  }
  for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
    if (k.type() != pugi::node_element) continue;
    const std::string_view n = local_name(k.name());
    if (n == "v" && !out.v) out.v = k;
    if (n == "f" && !out.f) out.f = k;
    if (n == "is" && !out.is) out.is = k;
  }
  return out;
}

tl::expected<void, std::string> read_sheet_part(const pugi::xml_document& doc, const Shared& shared,
                                                SheetBuilder& builder) {
  pugi::xml_node data = child(doc.document_element(), "sheetData");
  std::uint32_t next_row = 0;
  for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element || !is_named(row, "row")) continue;
    std::uint32_t r = next_row;
    if (pugi::xml_attribute ra = attribute(row, "r")) {
      unsigned long long n = ra.as_ullong(0);
      if (n == 0 || n > kMaxSheetRows) return tl::unexpected(fmt::format("row number {} is outside the sheet", ra.value()));
      r = static_cast<std::uint32_t>(n - 1);
    }
    next_row = r + 1;
    std::uint32_t next_col = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || !is_named(c, "c")) continue;
      const CellNodes nodes = cell_nodes(c);
      std::uint32_t row_index = r, col = next_col;
      if (nodes.r) {
        auto pos = parse_cell_ref(nodes.r.value());
        if (!pos) return tl::unexpected(fmt::format("bad cell reference {}", nodes.r.value()));
        row_index = pos->first;
        col = pos->second;
      }
      next_col = col + 1;
      std::string_view type = nodes.t.value();
      pugi::xml_node v = nodes.v;
      std::string_view vtext = v ? v.text().get() : "";
      // Some writers leave an empty <v/> for a formula they did not compute.
      if (v && vtext.empty() && type != "str") v = pugi::xml_node();
      CellValue value;
      if (type == "s") {
        if (v) {
          unsigned long long index = 0;
          auto [p, ec] = std::from_chars(vtext.data(), vtext.data() + vtext.size(), index);
          if (ec != std::errc() || index >= shared.strings.size()) {
            return tl::unexpected(fmt::format("shared string {} is missing", vtext));
          }
          value = CellValue::string(shared.strings[index]);
        }
      } else if (type == "inlineStr") {
        if (nodes.is) value = CellValue::string(string_item_text(nodes.is));
      } else if (type == "str") {
        if (v) value = CellValue::string(unescape_ooxml(vtext));
      } else if (type == "b") {
        if (v) value = CellValue::boolean(vtext == "1" || vtext == "true");
      } else if (type == "e") {
        if (v) value = CellValue::err(cell_error_from_text(vtext).value_or(CellError::Value));
      } else if (type == "d") {
        if (v) value = CellValue::iso(CellValue::Type::DateTimeIso, std::string(vtext));
      } else if (v) {
        auto d = read_double(vtext);
        if (!d) return tl::unexpected(fmt::format("cell {} holds no number: {}", nodes.r.value(), vtext));
        unsigned style = nodes.s.as_uint(0);
        bool date = style < shared.date_style.size() && shared.date_style[style];
        value = date ? CellValue::date_time(*d) : CellValue::floating(*d);
      }
      if (auto put = builder.put(row_index, col, std::move(value)); !put) return put;
      if (nodes.f) {
        std::string_view text = nodes.f.text().get();
        // Followers of a shared formula carry no text; only the master's is kept.
        if (!text.empty()) {
          if (auto put = builder.put_formula(row_index, col, std::string(text)); !put) return put;
        }
      }
    }
  }
  return {};
}

// The parts every sheet needs, read in order, each failure as a read in
// order meets it.
struct Package {
  explicit Package(ZipReader opened) : zip(std::move(opened)) {}
  ZipReader zip;
  XmlBudget budget;
  std::string folder;  // of the workbook part
  std::map<std::string, std::string> types, targets;
  Shared shared;
  std::unique_ptr<Part> workbook;
  bool date1904 = false;
};

tl::expected<std::unique_ptr<Package>, FormatFailure> open_package(const std::filesystem::path& path) {
  auto zip = ZipReader::open(path);
  if (!zip) {
    bool missing = !std::filesystem::exists(path);
    return Fail(FormatFailure{!missing, missing ? "No such file or directory" : zip.error()});
  }
  auto package = std::make_unique<Package>(std::move(*zip));
  const ZipReader& reader = package->zip;
  XmlBudget& budget = package->budget;
  // The main part: named by the package relationships, else the usual name.
  std::string workbook_name = "xl/workbook.xml";
  {
    auto rels = load_part(reader, "_rels/.rels", budget);
    if (rels && *rels) {
      std::map<std::string, std::string> types;
      auto targets = relationship_targets((*rels)->doc, &types);
      for (const auto& [id, type] : types) {
        if (type.ends_with("/officeDocument")) workbook_name = resolve_target("", targets[id]);
      }
    }
  }
  if (!reader.find(workbook_name, true)) {
    return Fail(FormatFailure{true, "the package has no workbook part (xl/workbook.xml)"});
  }
  auto workbook = load_part(reader, workbook_name, budget);
  if (!workbook) return xlsx_failure(workbook.error());
  package->workbook = std::move(*workbook);
  std::size_t slash = workbook_name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : workbook_name.substr(0, slash);
  package->folder = folder;

  auto& types = package->types;
  auto& targets = package->targets;
  {
    auto rels = load_part(reader, rels_part_of(workbook_name), budget);
    if (!rels) return xlsx_failure(rels.error());
    if (*rels) targets = relationship_targets((*rels)->doc, &types);
  }
  Shared& shared = package->shared;
  std::string strings_part = folder.empty() ? "sharedStrings.xml" : folder + "/sharedStrings.xml";
  std::string styles_part = folder.empty() ? "styles.xml" : folder + "/styles.xml";
  for (const auto& [id, type] : types) {
    if (type.ends_with("/sharedStrings")) strings_part = resolve_target(folder, targets[id]);
    if (type.ends_with("/styles")) styles_part = resolve_target(folder, targets[id]);
  }
  {
    auto part = load_part(reader, strings_part, budget);
    if (!part) return xlsx_failure(part.error());
    if (*part) {
      for (pugi::xml_node si : (*part)->doc.document_element().children()) {
        if (si.type() != pugi::node_element || !is_named(si, "si")) continue;
        // More strings than cells can show are no real workbook.
        if (shared.strings.size() >= kMaxCells) {
          return xlsx_failure(fmt::format("the workbook holds more than {} shared strings", kMaxCells));
        }
        shared.strings.push_back(string_item_text(si));
      }
    }
  }
  {
    auto part = load_part(reader, styles_part, budget);
    if (!part) return xlsx_failure(part.error());
    shared.date_style = date_styles(*part ? &(*part)->doc : nullptr);
  }
  std::string_view flag =
      attribute(child(package->workbook->doc.document_element(), "workbookPr"), "date1904").value();
  package->date1904 = flag == "1" || flag == "true";
  return package;
}

// A worksheet of the workbook's list and the part that holds it.
struct SheetJob {
  std::string name, part;
};

// The worksheets of the list in order, up to the first entry that refuses
// the workbook (`failure`); chart and dialog sheets are left out.
struct SheetList {
  std::vector<SheetJob> jobs;
  std::optional<std::string> failure;
};

SheetList list_sheets(const Package& package) {
  SheetList list;
  std::set<std::string> names;
  pugi::xml_node sheets = child(package.workbook->doc.document_element(), "sheets");
  for (pugi::xml_node s : sheets.children()) {
    if (s.type() != pugi::node_element || !is_named(s, "sheet")) continue;
    std::string name = attribute(s, "name").value();
    // Sheet names are unique in a workbook; a list that repeats one would read its part again and again.
    if (!names.insert(name).second) {
      list.failure = fmt::format("the workbook lists the sheet {} twice", name);
      break;
    }
    std::string id = attribute(s, "id").value();
    auto target = package.targets.find(id);
    if (target == package.targets.end()) {
      list.failure = fmt::format("sheet {} has no part", name);
      break;
    }
    auto type = package.types.find(id);
    // Chart and dialog sheets hold no cells.
    if (type != package.types.end() && !type->second.empty() && !type->second.ends_with("/worksheet")) continue;
    list.jobs.push_back({std::move(name), resolve_target(package.folder, target->second)});
  }
  return list;
}

// Reads one worksheet part into its sheet; with `links`, also what
// read_cell_links takes of the part, kept by its entry once the sheet is read.
tl::expected<Sheet, std::string> read_worksheet(const ZipReader& zip, const SheetJob& job, XmlBudget& budget,
                                                const Shared& shared, CellBudget& cells, ReadParts* links) {
  const std::uint64_t limit = job.part.ends_with(".rels") ? kMaxRelationshipBytes : kMaxZipEntryBytes;
  auto index = zip.find(job.part, true);
  if (!index) return tl::unexpected(fmt::format("sheet {}: the part {} is missing", job.name, job.part));
  auto bytes = zip.read(*index, limit);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", job.part, bytes.error()));
  SheetBuilder builder(job.name, &cells);
  std::optional<PartLinks> found;
  {
    auto part = std::make_unique<Part>();
    part->text = std::move(*bytes);
    if (links && limit == kMaxZipEntryBytes) found = part_links(part->text);
    if (auto parsed = parse_part(part->doc, part->text, job.part, &budget); !parsed) {
      return tl::unexpected(parsed.error());
    }
    if (found) add_hyperlinks(part->doc, part->text, *found);
    if (auto read = read_sheet_part(part->doc, shared, builder); !read) {
      return tl::unexpected(fmt::format("sheet {}: {}", job.name, read.error()));
    }
  }
  auto sheet = std::move(builder).finish();
  if (sheet && found) (*links)[*index] = std::move(*found);
  return sheet;
}

FormatResult read_in_order(Package& package, const SheetList& list, ReadParts* links) {
  WorkbookData data;
  data.date1904 = package.date1904;
  ReadParts found;
  CellBudget cells;
  for (const SheetJob& job : list.jobs) {
    auto sheet = read_worksheet(package.zip, job, package.budget, package.shared, cells, links ? &found : nullptr);
    if (!sheet) return xlsx_failure(sheet.error());
    data.sheets.push_back(std::move(*sheet));
  }
  if (list.failure) return xlsx_failure(*list.failure);
  if (links) *links = std::move(found);
  return data;
}

// The worksheets read on up to `parts` threads, each with a zip reader of
// its own over the one file, every budget shared; nothing when any of them
// fails (or a thread cannot be had), so that the read in order reports it.
std::optional<WorkbookData> read_beside(const std::filesystem::path& path, Package& package, const SheetList& list,
                                        std::size_t parts, ReadParts* links) {
  const std::vector<SheetJob>& jobs = list.jobs;
  std::vector<std::optional<Sheet>> sheets(jobs.size());
  std::vector<ReadParts> found(parts);
  std::vector<std::optional<ZipReader>> readers(parts);
  SharedCellBudget shared_cells;
  std::atomic<bool> failed{false};
  try {
    run_items(PartPath::WorkbookSheets, jobs.size(), parts, [&](std::size_t k, std::size_t i) {
      if (failed) return;
      if (k > 0 && !readers[k]) {
        auto opened = ZipReader::open_beside(path, package.zip);
        if (!opened) {
          failed = true;
          return;
        }
        readers[k].emplace(std::move(*opened));
      }
      CellBudget cells;
      cells.shared = &shared_cells;
      auto sheet = read_worksheet(k == 0 ? package.zip : *readers[k], jobs[i], package.budget, package.shared, cells,
                                  links ? &found[k] : nullptr);
      if (!sheet) {
        failed = true;
        return;
      }
      sheets[i] = std::move(*sheet);
    });
  } catch (const std::system_error&) {
    failed = true;
  }
  if (failed) return std::nullopt;
  WorkbookData data;
  data.date1904 = package.date1904;
  data.sheets.reserve(jobs.size());
  for (auto& sheet : sheets) data.sheets.push_back(std::move(*sheet));
  if (links) {
    links->clear();
    for (auto& part : found) links->merge(part);
  }
  return data;
}

}  // namespace

FormatResult read_xlsx(const std::filesystem::path& path, const XlsxReading& how) {
  auto package = open_package(path);
  if (!package) return Fail(package.error());
  SheetList list = list_sheets(**package);
  if (how.parts > 1 && list.jobs.size() > 1 && !list.failure) {
    if (auto data = read_beside(path, **package, list, how.parts, how.links)) return std::move(*data);
    // Failures are rare: the read in order, from the start, finds the one it meets first.
    package->reset();
    package = open_package(path);
    if (!package) return Fail(package.error());
    list = list_sheets(**package);
  }
  return read_in_order(**package, list, how.links);
}

}  // namespace kv::import
