#pragma once
// Mutation runs over the workbook and PDF readers: small seed files written
// here (xlsx parts, an OpenDocument sheet, a PDF, plus the committed xls
// fixtures), changed by bit flips, truncation, removed or resized zip
// entries, deep XML nesting and huge counts, then read by every reader of an
// outside workbook or PDF (kReaders) as its import would read them; before
// each file, one argument text of hostile depth, length or size read as the
// shells read a call. A run notes every read that threw, took too long or
// grew the process too much, and counts the reads whose reader child stopped
// on the file (refused, the process going on). Used by a short test and by
// bench_reader_fuzz for long runs.
#include <xlsxwriter.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <type_traits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/document_text.hpp"
#include "base/json_parse.hpp"
#include "export/zip_writer.hpp"
#include "import/boq/file.hpp"
#include "import/boq/update_rows.hpp"
#include "import/change/fee_schedule_rows.hpp"
#include "import/dashboard/inputs_sheets.hpp"
#include "import/files/takeover_sheet.hpp"
#include "import/pricing/rate_workbook.hpp"
#include "import/subcontracts/application.hpp"
#include "import/workbook.hpp"
#include "import/zip_reader.hpp"
#include "far_cell_files.hpp"
#include "lib/dispatcher.hpp"
#include "repo/app_state.hpp"

namespace kv::fuzz {

using Parts = std::vector<std::pair<std::string, std::string>>;

struct Seed {
  std::string extension;  // "xlsx", "ods", "pdf", "xls"
  Parts parts;            // zip packages: their entries
  std::string bytes;      // other files: their bytes
};

struct Report {
  std::uint64_t runs = 0;
  std::uint64_t reads = 0;         // reads of files, by every reader
  std::uint64_t child_stops = 0;   // reads refused because the reader child stopped on the file
  double seconds = 0;
  double slowest_read = 0;        // seconds
  double most_growth_mib = 0;     // resident size over the size before the first read
  std::vector<std::string> faults;  // "threw: ...", "took 2.5 s", ...
};

inline double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool write_package(const std::filesystem::path& path, const Parts& parts) {
  auto zip = ZipWriter::create(path);
  if (!zip) return false;
  for (const auto& [name, bytes] : parts) {
    if (!zip->add(name, bytes)) return false;
  }
  return bool(zip->finish());
}

// The entries of a zip package (a seed written by libxlsxwriter is read back
// entry by entry, so that mutations can work on its parts).
inline Parts read_package(const std::filesystem::path& path) {
  Parts parts;
  auto zip = import::ZipReader::open(path);
  if (!zip) return parts;
  for (std::int64_t i = 0; i < zip->entry_count(); ++i) {
    auto bytes = zip->read(i);
    if (bytes) parts.emplace_back(zip->entry_name(i), std::move(*bytes));
  }
  return parts;
}

inline std::string pdf_of(const std::vector<std::string>& lines) {
  std::string stream;
  int y = 560;
  for (const auto& line : lines) {
    stream += "BT /F1 10 Tf 40 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 14;
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The readers of an outside workbook or PDF, each as its command calls it;
// each answers its refusal's text, or "" when it read the file.
struct Reader {
  const char* name;
  std::string (*read)(const std::filesystem::path&);
};
template <class R>
std::string refusal_of(const R& result) {
  if (result) return {};
  if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, std::string>) {
    return result.error();
  } else {
    return result.error().message;
  }
}
inline const Reader kReaders[] = {
    {"boq file", [](const std::filesystem::path& p) { return refusal_of(import::read_boq_file(p)); }},
    {"boq updates", [](const std::filesystem::path& p) { return refusal_of(import::read_update_rows(p)); }},
    {"rate workbook", [](const std::filesystem::path& p) { return refusal_of(read_rate_workbook(p)); }},
    {"fee schedule", [](const std::filesystem::path& p) { return refusal_of(import::read_schedule_rows(p)); }},
    {"dashboard inputs", [](const std::filesystem::path& p) { return refusal_of(import::read_input_sheets(p.string())); }},
    {"take-over sheet", [](const std::filesystem::path& p) { return refusal_of(import::open_takeover_workbook(p)); }},
    {"subcontract application",
     [](const std::filesystem::path& p) { return refusal_of(read_sc_application(p)); }},
    {"document text", [](const std::filesystem::path& p) { return refusal_of(ai::ai_document_text(p)); }},
};

// The seeds, written into `folder`; the files of `xls_fixtures` (each an xls
// file or a folder of them) are added when they exist.
inline std::vector<Seed> make_seeds(const std::filesystem::path& folder,
                                    const std::vector<std::filesystem::path>& xls_fixtures) {
  std::vector<Seed> seeds;
  {
    auto path = folder / "seed.xlsx";
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Bill 1");
    const char* head[] = {"Item", "Description", "Unit", "Qty", "Rate", "Amount"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    for (int r = 1; r < 6; ++r) {
      worksheet_write_string(ws, lxw_row_t(r), 0, ("1." + std::to_string(r)).c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 1, "Concrete in walls", nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 2, "m3", nullptr);
      worksheet_write_number(ws, lxw_row_t(r), 3, r * 2.5, nullptr);
      worksheet_write_number(ws, lxw_row_t(r), 4, 100 + r, nullptr);
      worksheet_write_formula_num(ws, lxw_row_t(r), 5, ("=D" + std::to_string(r + 1) + "*E" + std::to_string(r + 1)).c_str(),
                                  nullptr, r * 2.5 * (100 + r));
    }
    worksheet_write_url_opt(ws, 7, 0, "https://example.com/drawing", nullptr, "drawing", nullptr);
    workbook_close(wb);
    seeds.push_back({"xlsx", read_package(path), {}});
  }
  seeds.push_back(
      {"ods",
       {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml",
         R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body><office:spreadsheet>)"
         R"(<table:table table:name="Bill 1"><table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p>)"
         R"(</table:table-cell><table:table-cell office:value-type="string"><text:p>Description</text:p></table:table-cell>)"
         R"(</table:table-row><table:table-row table:number-rows-repeated="3"><table:table-cell office:value-type="string">)"
         R"(<text:p>1.1</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="12.5"/>)"
         R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)"}},
       {}});
  if (auto far = folder / "seed-far.xlsx"; test::write_far_cell_xlsx(far)) seeds.push_back({"xlsx", read_package(far), {}});
  seeds.push_back({"pdf", {}, pdf_of({"Bill No. 1 - Works", "1.1 Walls m2 10 5 50.00", "1.2 Floors m2 4 2.5 10.00"})});
  for (const auto& fixture : xls_fixtures) {
    std::error_code ec;
    if (std::filesystem::is_directory(fixture, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(fixture, ec)) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) seeds.push_back({"xls", {}, read_bytes(file)});
    } else if (std::filesystem::exists(fixture, ec)) {
      seeds.push_back({"xls", {}, read_bytes(fixture)});
    }
  }
  return seeds;
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : gen_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(gen_); }

  void flip_bits(std::string& bytes) {
    if (bytes.empty()) return;
    for (std::size_t i = 0, n = 1 + below(8); i < n; ++i) bytes[below(bytes.size())] ^= char(1u << below(8));
  }
  void truncate(std::string& bytes) { bytes.resize(below(bytes.size() + 1)); }

  // A mutation of the text of one XML part.
  void mutate_xml(std::string& text) {
    static const char* const kHuge[] = {"999999999", "4294967296", "18446744073709551616", "-1", "1048577", "0"};
    static const char* const kInsert[] = {"&#0;", "&#xD800;", "&#x110000;", "\xFF\xFE", "<![CDATA[", "&amp;", "]]>", "<"};
    switch (below(6)) {
      case 0: flip_bits(text); break;
      case 1: truncate(text); break;
      case 2: {  // deep nesting around the root's content
        std::size_t at = text.find('>', text.find("<", text.find("?>") == std::string::npos ? 0 : text.find("?>") + 2));
        if (at == std::string::npos) break;
        std::size_t depth = 1000 + below(100000);
        std::string open, close;
        for (std::size_t i = 0; i < depth; ++i) open += "<x>";
        for (std::size_t i = 0; i < depth; ++i) close += "</x>";
        text.insert(at + 1, open + close);
        break;
      }
      case 3: {  // a number in the text becomes huge
        std::size_t at = text.find_first_of("0123456789", below(text.size()));
        if (at == std::string::npos) break;
        std::size_t end = text.find_first_not_of("0123456789", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, kHuge[below(std::size(kHuge))]);
        break;
      }
      case 4: text.insert(below(text.size() + 1), kInsert[below(std::size(kInsert))]); break;
      case 5: {  // an element repeated many times
        std::size_t at = text.find("<", below(text.size()));
        if (at == std::string::npos) break;
        std::size_t end = text.find('>', at);
        if (end == std::string::npos) break;
        std::string element = text.substr(at, end - at + 1);
        if (element.size() < 2 || element[1] == '/' || element[1] == '?') break;
        if (element[element.size() - 2] != '/') element.insert(element.size() - 1, "/");
        std::string many;
        for (std::size_t i = 0, n = 1000 + below(200000); i < n; ++i) many += element;
        text.insert(at, many);
        break;
      }
    }
  }

  // A mutated file of the seed.
  std::string mutate(const Seed& seed, const std::filesystem::path& scratch) {
    if (seed.parts.empty()) {
      std::string bytes = seed.bytes;
      switch (below(3)) {
        case 0: flip_bits(bytes); break;
        case 1: truncate(bytes); break;
        case 2: {
          std::size_t at = bytes.find_first_of("0123456789", below(bytes.size()));
          if (at != std::string::npos) bytes.replace(at, 1, "99999999999");
          break;
        }
      }
      return bytes;
    }
    Parts parts = seed.parts;
    switch (below(4)) {
      case 0:
        parts.erase(parts.begin() + std::ptrdiff_t(below(parts.size())));
        break;
      case 1: {  // an entry inflating to much more than its seed
        auto& part = parts[below(parts.size())].second;
        std::size_t size = below(8) == 0 ? below(100u << 20) : below(4u << 20);
        part += std::string(1 + size, char(" <"[below(2)]));
        break;
      }
      default: {
        auto& part = parts[below(parts.size())].second;
        mutate_xml(part);
        break;
      }
    }
    write_package(scratch, parts);
    std::string bytes = read_bytes(scratch);
    if (below(4) == 0) flip_bits(bytes);  // the container itself
    if (below(8) == 0) truncate(bytes);
    return bytes;
  }

 private:
  std::mt19937_64 gen_;
};

// --- The argument corpus ----------------------------------------------------
// Deep and wide argument objects read as the shells read a call: the text
// through the argument parse, then to the dispatcher, with no workspace and
// nobody signed in (the state of the first request a page can send). Every
// command's declared parameters are filled with plain values but one, or an
// extra key, which gets a hostile value: nesting in every position, long
// lists, wide objects, huge strings.
class ArgumentCorpus {
 public:
  explicit ArgumentCorpus(const std::filesystem::path& folder) {
    state_.config_dir = folder / "config";
    state_.log_dir = folder / "logs";
    state_.default_workspace_path = folder / "none.kvxdb";
  }

  // One call of a command picked by `m`; its text's size and shape go with it.
  std::pair<std::string, std::string> next(Mutator& m) const {
    const CommandList& table = dispatcher_.commands();
    const CommandSpec& command = table[m.below(table.size())];
    const std::size_t hostile = m.below(command.params.size() + 1);  // past the last: an extra key
    std::vector<std::string> members;
    for (std::size_t i = 0; i < command.params.size(); ++i) {
      const Param& p = command.params[i];
      members.push_back(Json(std::string(p.key)).dump() + ": " + (i == hostile ? hostile_value(m) : plain_value(p)));
    }
    if (hostile == command.params.size()) members.push_back("\"x\": " + hostile_value(m));
    if (members.size() > 1 && m.below(2) == 0) std::swap(members[hostile < members.size() ? hostile : 0], members[0]);
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i ? ", " : "") + members[i];
    return {std::string(command.name), text + "}"};
  }

  // Reads the text as the loopback reads a body and answers it.
  void read(const std::string& command, const std::string& text) const {
    ParsedArgs parsed = parse_args_json(text, 1, dispatcher_.find(command));
    if (!parsed.value.is_object() || parse_refusal_text(command, parsed)) return;
    (void)dispatcher_.call_for_shell(command, parsed.value);
  }

  static std::string nested(std::size_t depth, std::string_view inner, bool objects) {
    std::string out;
    out.reserve(depth * (objects ? 6 : 2) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
    out += inner;
    for (std::size_t i = 0; i < depth; ++i) out += objects ? '}' : ']';
    return out;
  }

  static std::string repeated(std::size_t n, std::string_view element, bool keys) {
    std::string out(1, keys ? '{' : '[');
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      if (keys) out += "\"k" + std::to_string(i) + "\":";
      out += element;
    }
    return out + (keys ? '}' : ']');
  }

  // Lists of scalars run to just past the list limit; lists of objects and
  // wide objects stay at sizes whose trees fit the fuzz's growth bound.
  static std::string hostile_value(Mutator& m) {
    static const std::size_t kDepths[] = {kMaxArgumentDepth - 2, kMaxArgumentDepth, 10'000, 1'000'000};
    static const std::size_t kLengths[] = {1'000, 200'000, kMaxArgumentItems, kMaxArgumentItems + 1};
    static const char* const kScalars[] = {"0", "\"x\"", "null"};
    static const char* const kContainers[] = {"{}", "[]", "{\"ref\": \"1\"}"};
    const std::size_t depth = kDepths[m.below(std::size(kDepths))];
    switch (m.below(7)) {
      case 0: return nested(depth, "1", false);
      case 1: return nested(depth, "{}", true);
      case 2: return "[1, " + nested(depth, "", false) + ", 2]";
      case 3: return repeated(kLengths[m.below(std::size(kLengths))], kScalars[m.below(std::size(kScalars))], false);
      case 4: return repeated(kLengths[m.below(2)], kContainers[m.below(std::size(kContainers))], false);
      case 5: return repeated(kLengths[m.below(2)], "0", true);
      default: {  // a huge string, plain or with escapes
        std::string unit = m.below(2) ? "x" : "\\u00e9\\\"";
        std::string out = "\"";
        for (std::size_t n = (1 + m.below(16)) << 20; out.size() < n;) out += unit;
        return out + "\"";
      }
    }
  }

  static std::string plain_value(const Param& p) {
    switch (p.type) {
      case ParamType::Int: return "1";
      case ParamType::Bool: return "false";
      case ParamType::Text: return p.one_of.empty() ? "\"\"" : Json(std::string(p.one_of[0])).dump();
      case ParamType::Array: return "[]";
      case ParamType::Object:
      case ParamType::Any: return "{}";
    }
    return "null";
  }

 private:
  AppState state_;
  Dispatcher dispatcher_{state_, command_table()};
};

// One argument text of the corpus read like a file: a throw, a slow read or
// growth past the bounds is a fault.
inline void read_argument_case(const ArgumentCorpus& corpus, Mutator& mutator, Report& report, double base_mib,
                               double max_read_seconds, double max_growth_mib) {
  using Clock = std::chrono::steady_clock;
  auto [command, text] = corpus.next(mutator);
  const auto read_start = Clock::now();
  try {
    corpus.read(command, text);
  } catch (const std::exception& e) {
    report.faults.push_back("threw: " + std::string(e.what()) + " (arguments of " + command + ")");
  } catch (...) {
    report.faults.push_back("threw (arguments of " + command + ")");
  }
  const double took = std::chrono::duration<double>(Clock::now() - read_start).count();
  report.slowest_read = std::max(report.slowest_read, took);
  if (took > max_read_seconds) {
    report.faults.push_back("took " + std::to_string(took) + " s (arguments of " + command + ", " +
                            std::to_string(text.size()) + " bytes: " + text.substr(0, 40) + ")");
  }
  const double growth = resident_mib() - base_mib;
  report.most_growth_mib = std::max(report.most_growth_mib, growth);
  if (growth > max_growth_mib) report.faults.push_back("grew by " + std::to_string(int(growth)) + " MiB");
  ++report.runs;
}

// Reads mutations for `seconds` (at least one round over the seeds), or
// exactly `files` of them when that is not 0.
// A read that throws, takes longer than `max_read_seconds` or grows the
// process by more than `max_growth_mib` is a fault.
inline Report run(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& xls_fixtures,
                  double seconds, std::uint64_t seed, double max_read_seconds = 2.0, double max_growth_mib = 300.0,
                  std::uint64_t files = 0) {
  using Clock = std::chrono::steady_clock;
  Report report;
  std::vector<Seed> seeds = make_seeds(folder, xls_fixtures);
  Mutator mutator(seed);
  const ArgumentCorpus arguments(folder);
  const double base_mib = resident_mib();
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  for (std::size_t i = 0; files ? i < files : Clock::now() < until || i < seeds.size(); ++i) {
    read_argument_case(arguments, mutator, report, base_mib, max_read_seconds, max_growth_mib);  // before each file
    const Seed& s = seeds[i % seeds.size()];
    auto file = folder / ("case." + s.extension);
    write_bytes(file, mutator.mutate(s, folder / ("scratch." + s.extension)));
    // Each mutation goes to a reader in turn, so that every reader meets every kind of seed.
    const Reader& reader = kReaders[(i / seeds.size()) % std::size(kReaders)];
    const auto read_start = Clock::now();
    try {
      if (reader.read(file).find("its reader stopped on it") != std::string::npos) ++report.child_stops;
    } catch (const std::exception& e) {
      report.faults.push_back(std::string("threw: ") + e.what() + " (" + reader.name + ")");
    } catch (...) {
      report.faults.push_back(std::string("threw (") + reader.name + ")");
    }
    ++report.reads;
    const double took = std::chrono::duration<double>(Clock::now() - read_start).count();
    report.slowest_read = std::max(report.slowest_read, took);
    if (took > max_read_seconds) {
      report.faults.push_back("took " + std::to_string(took) + " s (" + s.extension + ", " + reader.name + ")");
      write_bytes(folder / ("slow-" + std::to_string(report.runs) + "." + s.extension), read_bytes(file));
    }
    const double growth = resident_mib() - base_mib;
    report.most_growth_mib = std::max(report.most_growth_mib, growth);
    if (growth > max_growth_mib) report.faults.push_back("grew by " + std::to_string(int(growth)) + " MiB");
    ++report.runs;
  }
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return report;
}

}  // namespace kv::fuzz
