// app_info, list_modules, export_diagnostics, take_opened_file: the commands
// that serve the application itself, before anybody signs in.
#include <sqlite3.h>

#include "repo/record.hpp"
#include <fstream>
#include <sstream>

#include "auth/module_catalogue.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "export/zip_writer.hpp"
#include "repo/app_state.hpp"
#include "base/clock.hpp"
#include "base/system_info.hpp"
#include "base/version.hpp"
#include "workspace/output_path.hpp"
#include "workspace/workspace.hpp"

namespace kv {

namespace {

struct AppInfo {
  // Views, not copies: the record relies on text that lives as long as the program, which holds
  // for the string sqlite3_libversion returns.
  std::string_view version, sqlite_version;
};

}  // namespace

template <>
struct Describe<AppInfo> {
  static constexpr std::string_view path = "commands::system::AppInfo";
  static constexpr auto fields =
      std::tuple{Field{"version", &AppInfo::version}, Field{"sqliteVersion", &AppInfo::sqlite_version}};
};

namespace {

Result<Json> app_info(Call&) { return record_json(AppInfo{kAppVersion, sqlite3_libversion()}); }

const TypeRegistration kAppInfoType{described_type<AppInfo>()};

Result<Json> list_modules(Call&) { return module_catalogue_json(); }

Result<Json> take_opened_file(Call& call) {
  auto path = call.state.take_opened_file();
  // With no file waiting the reply is null, which is a normal answer and not an error.
  return opt_json(path);
}

// Every regular file directly in the log folder whose extension is exactly ".log".
std::vector<std::filesystem::path> log_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (folder.empty()) return out;
  // Uses the error-code forms, so a missing or unreadable folder does not throw. The loop ends at
  // the first error and the files found up to then are returned; the caller is not told that the
  // list may be short.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The extension is compared as written: "app.log" is taken, "app.LOG" and "app.log.1" are not.
    if (it->is_regular_file(ec) && it->path().extension() == ".log") out.push_back(it->path());
  }
  return out;
}

Result<Json> export_diagnostics(Call& call) {
  // The target is checked first, so a refused path ends the command before any file is created.
  std::filesystem::path path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  // May be empty; `schema_workspace` is then written as null, and the export goes on.
  std::optional<std::int64_t> schema = workspace_schema_version(call.state);

  // Keys in alphabetical order, pretty-printed with two spaces.
  Json versions;
  versions["app"] = kAppVersion;
  versions["arch"] = machine_architecture();
  versions["created"] = now_rfc3339();
  versions["os"] = operating_system_name();
  versions["schema_supported"] = kSchemaSupported;
  versions["schema_workspace"] = opt_json(schema);
  versions["sqlite"] = sqlite3_libversion();

  auto zip = KV_TRY(ZipWriter::create(path));
  KV_CHECK(zip.add("versions.json", versions.dump(2)));
  for (const auto& file : log_files(call.state.log_dir)) {
    // Binary mode keeps the bytes as they are; text mode on Windows would change line endings.
    std::ifstream in(file, std::ios::binary);
    // One log that cannot be opened ends the whole export with an error naming it; it is not
    // skipped.
    if (!in) return fail(CommandError::database("Could not read " + file.string()));
    std::ostringstream bytes;
    // A new stream for each file: inserting from an empty file sets the stream's fail bit, which
    // would block later files if the stream were shared. An empty log still goes in as an empty
    // entry.
    bytes << in.rdbuf();
    KV_CHECK(zip.add("logs/" + file.filename().string(), bytes.str()));
  }
  // Has to come last and has to be checked: a ZIP archive carries its directory at the end, and
  // without it the entries already written cannot be listed.
  KV_CHECK(zip.finish());
  return Json(nullptr);
}

}  // namespace

void add_system_commands(CommandList& t) {
  // The entries here use Gate::None, and their bodies work from `call.state` and `call.args`
  // alone. A command added here that needs `call.gate` would need another gate setting.
  t.push_back({.name = "app_info", .params = {}, .result = "AppInfo (no error half)",
               .body = app_info, .gate = Gate::None});
  t.push_back({.name = "list_modules", .params = {}, .result = "ModuleCatalogue (no error half)",
               .body = list_modules, .gate = Gate::None,
               .doc = " The 8 stages and 41 windows (§1) for the module panel and the command line."});
  t.push_back({.name = "export_diagnostics", .params = {{"path", "string"}},
               .result = "unit",
               .body = export_diagnostics, .gate = Gate::None,
               .doc = " Help → Export diagnostics (§11): the log files and version information, zipped. No\n"
                      " workspace data is included."});
  t.push_back({.name = "take_opened_file", .params = {}, .result = "string? (no error half)",
               .body = take_opened_file, .gate = Gate::None,
               .doc = " The file handed over by the system (double-click / \"Open with\"), once."});
}

}  // namespace kv
