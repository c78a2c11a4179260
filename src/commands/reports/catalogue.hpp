#pragma once
// The reports, one row each: key, title, the group the reports window lists
// it under, the window whose read access it needs, its parameters, its page,
// the builder that reads its sources and lays it out, and the folder of the
// project backup it goes into. The preview, the export job and the project
// backup all take their reports from these rows.
#include "repo/record.hpp"
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/reports/report_doc.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"

namespace kv {

// The options of one report request.
struct ReportParams {
  std::optional<std::int32_t> period_id;  // the reports that ask for a payment application
  std::optional<std::string> cutoff;      // the reports that take a cut-off
  std::optional<std::string> lang;        // "ar": the Arabic edition where there is one
};

// What a builder reads its sources with; `boq_cache` may be null.
struct ReportSources {
  Connection& conn;
  const Session& session;
  std::int32_t project_id = 0;
  std::string_view key;
  const ReportParams& params;
  boq::BoqFigureCache* boq_cache = nullptr;
};

// Reads the report's sources and lays them out in the document, which holds
// its heading already. It checks no access: the report's module and `reads`
// are checked before it runs.
using ReportBuilder = Result<void> (*)(const ReportSources& sources, ReportDoc& doc);

// Where the project backup puts a report: its folder, and its place among the
// reports of that folder (they follow the folder's other workbooks).
struct BackupPlace {
  std::string_view folder;  // none: the report is not in the backup
  int order = 0;
};

struct ReportDef {
  std::string_view key;
  std::string_view title;
  std::string_view group;
  std::string_view module;  // a window key of the module catalogue
  bool period = false;      // asks for a payment application
  bool arabic = false;      // has an Arabic edition
  bool landscape = false;
  ReportBuilder build = nullptr;
  BackupPlace backup;
  // The windows its sources read beyond `module` (a certificate's valuation
  // reads `projects`, a cash flow the BOQ and the applications).
  std::array<AccessRule::Also, 5> reads = {};
};

// The windows of `def.reads` that are set.
std::span<const AccessRule::Also> report_reads(const ReportDef& def);

// A report as the report list shows it (its builder and backup place stay here).
template <>
struct Describe<ReportDef> {
  static constexpr std::string_view path = "repo::reports::ReportDef";
  static constexpr auto fields =
      std::tuple{Field{"key", &ReportDef::key},
                 Field{"title", &ReportDef::title},
                 Field{"group", &ReportDef::group},
                 Field{"module", &ReportDef::module, {.doc = " The window whose access the report needs."}},
                 Field{"period", &ReportDef::period, {.doc = " Asks for a payment application."}},
                 Field{"arabic", &ReportDef::arabic, {.doc = " Has an Arabic edition."}},
                 Field{"landscape", &ReportDef::landscape}};
  static constexpr auto other_members = std::tuple{&ReportDef::build, &ReportDef::backup, &ReportDef::reads};
};

// Every report, in the order of the report list.
std::span<const ReportDef> report_catalogue();

// The row whose key equals `key` byte for byte, or none.
class Args;

const ReportDef* find_report(std::string_view key);

// The window of the report named by a call's `key` argument, for the command
// entries' access rule; empty for an unknown key.
std::string_view report_window(const Args& args);
// The further windows of that report (report_reads), checked after its window.
std::span<const AccessRule::Also> report_reads(const Args& args);

// The reports the project backup writes into `folder`, in their order there.
std::vector<const ReportDef*> backup_reports(std::string_view folder);

inline constexpr std::string_view kUnknownReport = "Unknown report.";

// The report parameters: an object whose `periodId` (a JSON integer within
// 32 bits), `cutoff` and `lang` (strings) may each be missing or null; unknown
// keys ignored. Anything else throws ArgumentError in the decoder's words.
template <>
struct Describe<ReportParams> {
  static constexpr std::string_view path = "repo::reports::ReportParams";
  static constexpr auto fields = std::tuple{Field{"periodId", &ReportParams::period_id, {.optional = true}},
                                            Field{"cutoff", &ReportParams::cutoff, {.optional = true}},
                                            Field{"lang", &ReportParams::lang, {.optional = true}}};
};

}  // namespace kv
