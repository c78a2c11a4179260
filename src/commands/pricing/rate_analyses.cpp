// Rate analyses: the list and detail costed from their lines, creating
// versions (fresh or as copies), editing lines, and adopting an analysis's
// rate into its BOQ item through the BOQ's own cell edits.
#include <algorithm>

#include "base/utf8_text.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/pricing/pricing.hpp"
#include "commands/pricing/wire.hpp"
#include "commands/project_write.hpp"
#include "repo/boq/items.hpp"
#include "repo/pricing/rate_analyses.hpp"

namespace kv::pricing {

namespace {

const TypeRegistration kAnalysisLineType{described_type<AnalysisLineInput>()};
// Lines exist in two forms: AnalysisLineInput holds the figures as a client sends them,
// AnalysisLineRow as scaled integers. read_line_input is the one way here from the first to the
// second.
const RecordTwin kAnalysisLineTwin{twin_of<AnalysisLineRow>()};
const TypeRegistration kAnalysisRowType{described_type<AnalysisRow>()};
const TypeRegistration kAnalysisDetailType{described_type<AnalysisDetail>()};

constexpr std::string_view kRateAnalysesWindow = "rate_analysis";


// Shared by the list and the detail, so both cost an analysis the same way. The lines become cost
// inputs in their given order, and the stored markup is turned back from its scaled integer into a
// Decimal before analysis_totals sees it.
Result<AnalysisTotals> totals_of(const std::vector<AnalysisLineRow>& lines, std::int64_t markup_pct_s) {
  std::vector<LineCostInput> inputs;
  inputs.reserve(lines.size());
  for (const AnalysisLineRow& line : lines) inputs.push_back(cost_input(line));
  return analysis_totals(inputs, Decimal::from_s(markup_pct_s));
}

// A change of the project that leaves no audit row.
template <class Change>
Result<void> unaudited_change(Call& call, std::int32_t project_id, Change&& change) {
  // The version is read from the command's own arguments, so this helper suits just those commands
  // that declare "version". The functions that receive the version as a parameter call
  // write_project_change themselves.
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                // A failed change leaves the lambda here, before a ProjectChange
                                // is returned. The change has no value to report, hence the null
                                // result and the Result<void> of the helper.
                                KV_CHECK(change(c));
                                return ProjectChange{Json(nullptr), AuditEvent{}, false};
                              }));
  return ok();
}

// Absent text and blank text both give "no value", which is kept apart from "0", a real figure of
// zero. The flag picks the parser: parse_pct already answers the scaled integer, while a plain
// number needs store_s after parsing. The label is passed to the parser of either kind.
Result<std::optional<std::int64_t>> optional_scaled(const std::optional<std::string>& text, std::string_view label,
                                                    bool percentage) {
  if (!text) return std::optional<std::int64_t>();
  const std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::optional<std::int64_t>();
  if (percentage) return std::optional<std::int64_t>(KV_TRY(parse_pct(trimmed, label)));
  return std::optional<std::int64_t>(KV_TRY(store_s(KV_TRY(parse_number_field(trimmed, label)))));
}

// Fields are checked in a fixed order, kind, quantity, rate, productivity, waste, and the first
// that fails decides the error. Nothing is written here, so callers can run it before they start a
// change.
Result<AnalysisLineRow> read_line_input(const AnalysisLineInput& input) {
  if (std::find(kLineKinds.begin(), kLineKinds.end(), input.kind) == kLineKinds.end()) {
    return fail(CommandError::invalid("A line is labour, plant, material or subcontract."));
  }
  AnalysisLineRow line;
  // 0 stands for a line not yet saved; save_analysis_line tests for it before looking up which
  // analysis the line belongs to.
  line.id = input.id.value_or(0);
  line.kind = input.kind;
  line.description = input.description;
  line.unit = input.unit;
  // Quantity and rate go straight to the parser, while productivity and waste pass through
  // optional_scaled and may be left out.
  line.qty_s = KV_TRY(store_s(KV_TRY(parse_number_field(input.qty, "Quantity"))));
  line.rate_s = KV_TRY(store_s(KV_TRY(parse_number_field(input.rate, "Rate"))));
  line.productivity_s = KV_TRY(optional_scaled(input.productivity, "Productivity", false));
  line.waste_pct_s = KV_TRY(optional_scaled(input.waste_pct, "Waste", true));
  return line;
}

Result<Json> list_rate_analyses(Call& call) {
  Json out = Json::array();
  const std::vector<AnalysisRow> rows = KV_TRY(list_rate_analysis_rows(call, call.args.integer("projectId")));
  for (const AnalysisRow& row : rows) {
    out.push_back(record_json(row));
  }
  return out;
}

Result<Json> get_rate_analysis(Call& call) {
  return record_json(KV_TRY(load_rate_analysis_detail(call, call.args.integer("id"))));
}

Result<Json> new_rate_analysis(Call& call) {
  // An absent copyFrom arrives as an empty optional and means a fresh analysis with no source.
  return Json(KV_TRY(create_rate_analysis(call, call.args.integer("projectId"), call.args.integer("version"),
                                          call.args.integer("itemId"), call.args.opt_integer("copyFrom"))));
}

Result<Json> save_rate_analysis(Call& call) {
  const std::int32_t id = call.args.integer("id");
  const std::int32_t project_id = KV_TRY(analysis_project(conn_of(call), id));
  // Parsed before the change begins, so a bad markup leaves both the analysis and the project
  // version as they were.
  const std::int64_t markup_s = KV_TRY(parse_pct(call.args.text("markupPct"), "Markup"));
  // The title is trimmed but may end up empty; no check refuses that here. The notes are saved
  // just as sent.
  const std::string title(trim_unicode(call.args.text("title")));
  const std::string notes = call.args.text("notes");
  KV_CHECK(unaudited_change(call, project_id, [&](Connection& c) { return update_analysis(c, id, title, markup_s, notes); }));
  return Json(nullptr);
}

Result<Json> save_rate_analysis_line(Call& call) {
  return Json(KV_TRY(save_analysis_line(call, call.args.integer("analysisId"), call.args.integer("version"),
                                        read_record_arg<AnalysisLineInput>(call.args, "line"))));
}

Result<Json> delete_rate_analysis_line(Call& call) {
  const std::int32_t line_id = call.args.integer("id");
  // From line to analysis to project: the version to check belongs to the project, and the command
  // carries nothing but the line's id.
  const std::int32_t analysis_id = KV_TRY(line_analysis(conn_of(call), line_id));
  const std::int32_t project_id = KV_TRY(analysis_project(conn_of(call), analysis_id));
  KV_CHECK(unaudited_change(call, project_id, [&](Connection& c) { return delete_line_row(c, line_id); }));
  return Json(nullptr);
}

Result<Json> delete_rate_analysis(Call& call) {
  const std::int32_t id = call.args.integer("id");
  const std::int32_t project_id = KV_TRY(analysis_project(conn_of(call), id));
  // The deletion is soft, and create_rate_analysis relies on that: a deleted analysis can still be
  // named as the source of a copy.
  KV_CHECK(unaudited_change(call, project_id, [&](Connection& c) { return soft_delete_analysis(c, id); }));
  return Json(nullptr);
}

// The analysis's rate into its item as one BOQ edit; the adoption time and its
// audit row commit in the same transaction as the rate.
Result<Json> adopt_rate_analysis(Call& call) {
  const std::int32_t id = call.args.integer("id");
  const std::int32_t project_id = KV_TRY(analysis_project(conn_of(call), id));
  // The rate is costed afresh from the stored lines and markup on this load; the client sends no
  // rate, so it can't adopt a figure the analysis does not give.
  const AnalysisDetail detail = KV_TRY(load_rate_analysis_detail(call, id));
  // Rounded to text once and used twice, for the cell and for the audit row, so the two can't
  // differ. A costed rate of 12.341 is adopted as 12.34.
  const std::string rate = decimal_text_2dp(detail.totals.rate);
  const std::vector<boq::CellEdit> edits = {boq::CellEdit{detail.row.header.item_id, "rate", rate}};
  // The callback receives the engine's connection and must write through that one, not through
  // conn_of(call), to stay part of the same edit. An error from either of its two writes goes back
  // to the engine as the edit's failure.
  KV_CHECK(boq::apply_cell_edits(call, project_id, call.args.integer("version"), edits,
                                 [&](Connection& c) -> Result<void> {
                                   KV_CHECK(set_analysis_adopted(c, id));
                                   AuditEvent adopt{call.gate->user_id, project_id, "rate_analysis", id, "adopt",
                                                    std::nullopt, Json{{"rate", rate}}};
                                   if (auto done = record_audit_event(c, adopt); !done) {
                                     return fail(map_db_error(done.error()));
                                   }
                                   return ok();
                                 }));
  return Json(nullptr);
}

}  // namespace

Result<std::vector<AnalysisRow>> list_rate_analysis_rows(Call& call, std::int32_t project_id) {
  return list_rate_analysis_rows(conn_of(call), call.gate->session, project_id);
}

Result<std::vector<AnalysisRow>> list_rate_analysis_rows(Connection& conn, const Session& session,
                                                         std::int32_t project_id) {
  std::vector<AnalysisHeader> headers = KV_TRY(load_analysis_headers(conn, project_id));
  // Lines of the whole project come in one load, grouped by analysis id, which spares a query for
  // each header in the loop.
  auto lines = KV_TRY(load_project_analysis_lines(conn, project_id));
  // Stands in for an analysis that has no lines and so no entry in the map. As a named object it
  // lets the conditional below yield a reference in both cases, so found->second is not copied.
  static const std::vector<AnalysisLineRow> kNoLines;
  std::vector<AnalysisRow> rows;
  rows.reserve(headers.size());
  for (AnalysisHeader& header : headers) {
    auto found = lines.find(header.id);
    // The markup must be read from the header before the next statement moves the header into its
    // row.
    const AnalysisTotals totals = KV_TRY(totals_of(found == lines.end() ? kNoLines : found->second, header.markup_pct_s));
    // The list shows the rate rounded to two places, the same rounding the detail gives its row,
    // so the two views agree on it.
    rows.push_back(AnalysisRow{std::move(header), totals.rate.round_dp(2)});
  }
  return rows;
}

Result<AnalysisDetail> load_rate_analysis_detail(Call& call, std::int32_t analysis_id) {
  Connection& conn = conn_of(call);
  // The headers are loaded by project with the analysis as a filter, so the project has to be
  // known first. This lookup also ends the call if the analysis can't be found.
  const std::int32_t project_id = KV_TRY(analysis_project(conn, analysis_id));
  std::vector<AnalysisHeader> headers = KV_TRY(load_analysis_headers(conn, project_id, analysis_id));
  // Guards the calls to front() below, which are undefined on an empty vector.
  if (headers.empty()) return fail(CommandError::not_found(kAnalysisNotFound));
  AnalysisDetail detail;
  detail.lines = KV_TRY(load_analysis_lines(conn, analysis_id));
  // Totals come before the row, for two reasons: they need the markup from the header, which the
  // next statement moves away, and the row needs their rate. The totals keep the unrounded rate;
  // just the copy in the row is rounded.
  detail.totals = KV_TRY(totals_of(detail.lines, headers.front().markup_pct_s));
  detail.row = AnalysisRow{std::move(headers.front()), detail.totals.rate.round_dp(2)};
  detail.notes = KV_TRY(analysis_notes(conn, analysis_id));
  return detail;
}

Result<std::int32_t> create_rate_analysis(Call& call, std::int32_t project_id, std::int32_t version,
                                          std::int32_t item_id, std::optional<std::int32_t> copy_from) {
  Connection& conn = conn_of(call);
  // Called for its check of the item against the project; the answer itself is not used. It runs
  // ahead of the copy check, so a bad item is reported first.
  KV_CHECK(boq::item_project(conn, project_id, {item_id}));
  // A copy names an analysis of this project (a deleted one copies too).
  if (copy_from && !KV_TRY(analysis_of_project(conn, *copy_from, project_id))) {
    return fail(CommandError::not_found(kAnalysisNotFound));
  }
  // Unlike the line and header edits, a creation leaves an audit row, so the event is filled in
  // and the flag those edits set to false is left at its default.
  auto outcome = KV_TRY(write_project_change(call, project_id, version,
                                             [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    // insert_analysis answers both the new id and the analysis's own version. The id becomes the
    // result and the audited entity; made.version goes into the row and is not the project version
    // passed in above.
    const CreatedAnalysis made = KV_TRY(insert_analysis(c, project_id, item_id, call.gate->user_id, copy_from));
    return ProjectChange{Json(made.id),
                         AuditEvent{.entity = "rate_analysis", .entity_id = made.id, .action = "create",
                                    .after = Json{{"item", item_id}, {"version", made.version}}}};
  }));
  return outcome.result.get<std::int32_t>();
}

Result<std::int32_t> save_analysis_line(Call& call, std::int32_t analysis_id, std::int32_t version,
                                        const AnalysisLineInput& input) {
  // The order decides the error: an unknown analysis first, then a bad field, then a line of
  // another analysis. All three are settled before write_project_change is called.
  const std::int32_t project_id = KV_TRY(analysis_project(conn_of(call), analysis_id));
  const AnalysisLineRow line = KV_TRY(read_line_input(input));
  // A line id of another analysis is no line of this one: nothing is written.
  if (line.id != 0 && KV_TRY(line_analysis(conn_of(call), line.id)) != analysis_id) {
    return fail(CommandError::not_found(kLineNotFound));
  }
  // Calls write_project_change directly because the version is a parameter here and the line's id
  // has to come back; unaudited_change reads the version from the arguments and returns no value.
  auto outcome = KV_TRY(write_project_change(call, project_id, version,
                                             [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    return ProjectChange{Json(KV_TRY(save_line_row(c, analysis_id, line))), AuditEvent{}, false};
  }));
  return outcome.result.get<std::int32_t>();
}

}  // namespace kv::pricing

namespace kv {

// Parameter names must match the keys used in the bodies. The three entries without a projectId
// that name an analysis by "id" or "analysisId" differ in key but share the table rate_analyses.
void add_rate_analysis_commands(CommandList& t) {
  using namespace pricing;
  // Bodies naming an analysis find its project first ("Rate analysis not found.")
  // and check access on it themselves.
  t.push_back({.name = "list_rate_analyses",
               .params = {{"projectId", "i32"}},
               .result = "list<AnalysisRow>",
               .body = list_rate_analyses,
               .access = AccessRule{kRateAnalysesWindow, Level::Read, "projectId"}});
  t.push_back({.name = "get_rate_analysis",
               .params = {{"id", "i32"}},
               .result = "AnalysisDetail",
               .body = get_rate_analysis,
               .access = row_access(kRateAnalysesWindow, Level::Read, "id", "rate_analyses")});
  // The question mark marks copyFrom as optional, in step with opt_integer in the body; the other
  // three are read as required integers.
  t.push_back({.name = "new_rate_analysis",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"itemId", "i32"}, {"copyFrom", "i32?"}},
               .result = "i32",
               .body = new_rate_analysis,
               .access = AccessRule{kRateAnalysesWindow, Level::Write, "projectId"}});
  t.push_back({.name = "save_rate_analysis",
               .params = {{"id", "i32"},
                          {"version", "i32"},
                          {"title", "string"},
                          {"markupPct", "string"},
                          {"notes", "string"}},
               .result = "unit",
               .body = save_rate_analysis,
               .access = row_access(kRateAnalysesWindow, Level::Write, "id", "rate_analyses")});
  t.push_back({.name = "save_rate_analysis_line",
               .params = {{"analysisId", "i32"}, {"version", "i32"}, {"line", "AnalysisLine"}},
               .result = "i32",
               .body = save_rate_analysis_line,
               .access = row_access(kRateAnalysesWindow, Level::Write, "analysisId", "rate_analyses")});
  // This id is a line's, so access is worked out from rate_analysis_lines and not from
  // rate_analyses as in the neighbouring entries.
  t.push_back({.name = "delete_rate_analysis_line",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_rate_analysis_line,
               .access = row_access(kRateAnalysesWindow, Level::Write, "id", "rate_analysis_lines")});
  t.push_back({.name = "delete_rate_analysis",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_rate_analysis,
               .access = row_access(kRateAnalysesWindow, Level::Write, "id", "rate_analyses")});
  // Needs write access on "boq" too, since the body changes the rate of a BOQ item and not just
  // the analysis.
  t.push_back({.name = "adopt_rate_analysis",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = adopt_rate_analysis,
               .access = row_access(kRateAnalysesWindow, Level::Write, "id", "rate_analyses").also("boq", Level::Write)});
}

}  // namespace kv
