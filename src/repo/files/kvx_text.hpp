#pragma once
// The two texts of a project file: "manifest.json" and "project.json". Every
// object is written with its keys in ascending byte order; reading is the
// check of untrusted input: sizes are bounded by the caller, nesting here, and
// any breach refuses the whole file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "repo/files/project_dump.hpp"

namespace kv::kvx {

inline constexpr std::string_view kNotAProjectFile = "This is not a Korvata project file (.kvx).";
inline constexpr std::string_view kNewerProjectFile =
    "This project file was saved by a newer version of Korvata. Please update the app.";

// The deepest nesting of arrays and objects a project file's texts may hold.
inline constexpr std::size_t kMaxJsonDepth = 64;
// The most each entry may inflate to.
inline constexpr std::uint64_t kMaxManifestBytes = 64ull << 10;
inline constexpr std::uint64_t kMaxProjectBytes = 256ull << 20;
// The most arrays and objects (each row is one), and JSON values of any kind
// (rows and their cells included), that "project.json" may hold, counted
// before anything of it is built. A real project within kMaxProjectBytes holds
// fewer: its shortest rows, of application quantities, take some 30 bytes
// each, and a value at least two. The bounds keep a small file of empty rows
// or tiny values, which would take far more memory than it weighs, from being
// built at all.
inline constexpr std::size_t kMaxFileContainers = 8'000'000;
inline constexpr std::size_t kMaxFileValues = 40'000'000;

// The refusal of a file that holds far more than its size allows.
inline constexpr std::string_view kOversizedProjectFile =
    "This project file holds far more than a file of its size can, so it was not read.";

// What a project file may hold, by the bytes its "project.json" takes in the
// archive. Rows of real projects deflate some ten times and sparse ones some
// forty, each row taking at least a byte; a file is allowed a hundred times
// its stored bytes of text (never less than kMinBudgetText) and four rows a
// stored byte in any one table (never less than kMinBudgetRows), and no table
// more rows than a project's largest plausible count (100,000 items over 60
// applications).
inline constexpr std::uint64_t kTextPerStoredByte = 100;
inline constexpr std::uint64_t kMinBudgetText = 8ull << 20;
inline constexpr std::uint64_t kRowsPerStoredByte = 4;
inline constexpr std::size_t kMinBudgetRows = 100'000;
inline constexpr std::size_t kMaxTableRows = 6'000'000;
struct FileBudget {
  std::uint64_t text_bytes = kMaxProjectBytes;
  std::size_t table_rows = kMaxTableRows;
};
FileBudget file_budget(std::uint64_t stored_bytes);

// The manifest pretty-printed: two-space indentation, no final newline.
std::string manifest_text(const Json& manifest);

// "project.json": one compact object {"project": ..., "tables": {...}}. A text
// value that is not valid UTF-8 is a database error.
Result<std::string> project_text(const ProjectDump& dump);

// The manifest from its text: invalid kNotAProjectFile when it is not JSON, is
// nested too deeply, is not an object or its "format" is not "kvx"; invalid
// kNewerProjectFile when "version" is an integer above 1 or "schema" one above
// kProjectFileSchema.
Result<Json> read_manifest(std::string_view text);

// The child tables whose rows a copy leaves out when their parent row is
// not in the file, by key: the column naming the parent (NOT NULL) and the
// parent's key. A parent of rows the workspace may hold beside the file's
// (a shared code type) is none of them.
struct RequiredParent {
  std::string column;
  std::string parent;
};
using RequiredParents = std::map<std::string, RequiredParent, std::less<>>;

// "project.json" read in parts from its start: a reader of it takes the text
// as often as it passes over it, never holding it whole. failed() tells that
// the text could not be read to its end (a damaged entry, one that passes its
// bound), which refuses it as kNotAProjectFile.
class TextParts : public std::streambuf {
 public:
  bool failed() const { return failed_; }

 protected:
  bool failed_ = false;
};
// Each call answers the text anew from its start.
using ProjectTextSource = std::function<std::unique_ptr<TextParts>()>;

// The parts of a text already in memory (it must outlive them).
std::unique_ptr<TextParts> parts_of(std::string_view text);

// The project and tables from "project.json": kNotAProjectFile unless
// "project" and every value of "tables" read as a table ({"columns": [texts],
// "rows": [[values]]} or the pair [columns, rows]), and the text stays within
// the nesting, container and value bounds above. The source answers at most
// the budget's text bytes (else fails). The whole text is checked before
// anything is built, passing over the text three times, once to count its
// containers, then to check it, then to build what is kept; tables whose key is none of the dump's are checked but
// left out, and so are other keys. A table of more rows than the budget
// allows: invalid kOversizedProjectFile. With `required`, a row of such a
// table whose parent (an integer) names no row of the parent's table that the
// file holds and keeps, is left out as it is read, never built, and counted
// in the dump's `left_out` (its table's `positions` keep where the rest
// stood); a table whose shape leaves its rows or its parent's ids unclear
// (a key twice, the columns after the rows) is read whole.
Result<ProjectDump> read_project_text(const ProjectTextSource& text, Json manifest, const FileBudget& budget = {},
                                      const RequiredParents* required = nullptr);

// What a file shows before it is imported: its manifest, its project's row and
// the row count of each known table it holds.
struct ProjectSummary {
  Json manifest;
  TableData project;
  std::map<std::string, std::size_t> row_counts;
};

// The same check of the whole text as read_project_text, in one pass that
// builds the project alone: the tables' rows are counted, never built, so
// what it takes follows the project's row, not the rows of the file.
Result<ProjectSummary> read_project_summary(const ProjectTextSource& text, Json manifest,
                                            const FileBudget& budget = {});

}  // namespace kv::kvx
