// The tender estimate: overheads, risk and profit cascaded over each bill's
// direct cost (its BOQ amount), tender-wide percentages with per-bill
// overrides, and the adjudication workbook.
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/pricing/pricing.hpp"
#include "commands/pricing/wire.hpp"
#include "commands/project_write.hpp"
#include "commands/boq/engine.hpp"
#include "export/pricing/adjudication_workbook.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/view.hpp"
#include "repo/boq/paste.hpp"
#include "repo/pricing/tenders.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"
#include "workspace/output_path.hpp"

namespace kv::pricing {

namespace {

const TypeRegistration kTenderBillType{described_type<TenderBill>()};
const TypeRegistration kTenderViewType{described_type<TenderView>()};

constexpr std::string_view kTenderWindow = "tender";
// Overheads, risk, profit is the order of every three-part array here: labels, arguments, save
// targets, audit keys, a bill's own markup and the tender-wide values. They are matched by index
// alone, so reordering one of them would store or show one percentage as another.
constexpr std::array<std::string_view, 3> kLabels = {"Overheads", "Risk", "Profit"};
constexpr std::array<std::string_view, 3> kArgs = {"overheadsPct", "riskPct", "profitPct"};



// Uses the same loader as export_adjudication, so the screen and the workbook are built from the
// same figures.
Result<Json> get_tender(Call& call) {
  return record_json(KV_TRY(load_tender_view(call, call.args.integer("projectId"))));
}

// Parses all three percentages before the write starts, so one bad value leaves the stored
// settings untouched.
Result<Json> save_tender(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  TenderSettings settings;
  // Pointers into settings let one loop fill three named fields: index 1 reads "riskPct", labels a
  // refusal "Risk" and writes risk_pct_s.
  std::int64_t* targets[] = {&settings.overheads_pct_s, &settings.risk_pct_s, &settings.profit_pct_s};
  Json after = Json::object();
  constexpr std::array<std::string_view, 3> kAuditKeys = {"oh", "risk", "profit"};
  for (std::size_t i = 0; i < kArgs.size(); ++i) {
    const std::string text = call.args.text(kArgs[i]);
    *targets[i] = KV_TRY(parse_pct(text, kLabels[i]));
    // The audit keeps the text as typed, while the settings hold the scaled number.
    after[std::string(kAuditKeys[i])] = text;
  }
  settings.notes = call.args.text("notes");
  // The version the caller sent is handed on with the change. The callback captures settings and
  // the audit object by reference, so both must outlive this call.
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(upsert_tender(c, project_id, settings));
                                // The audit object is moved out here, so the callback can deliver
                                // it only once. The notes are saved but are not part of it.
                                return ProjectChange{Json(nullptr),
                                                     AuditEvent{.entity = "tender", .entity_id = project_id,
                                                                .action = "save", .after = std::move(after)}};
                              }));
  return Json(nullptr);
}

// Sets one bill's own percentages. The three are handed over together, so an argument left out
// arrives as empty and does not mean "keep the old value".
Result<Json> save_tender_markup(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t bill_id = call.args.integer("billId");
  // The access rule looks at projectId only, so the bill's owner has to be compared with it. A
  // bill of another project gets the same refusal as a missing one.
  auto owner = boq::bill_project_id(conn_of(call), bill_id);
  // Only a NotFound goes on to the bill's own message below; any other error is returned
  // unchanged.
  if (!owner && owner.error().kind != CommandError::Kind::NotFound) return fail(owner.error());
  if (!owner || *owner != project_id) return fail(CommandError::not_found(boq::kBillNotFound));
  BillMarkup markup;
  for (std::size_t i = 0; i < kArgs.size(); ++i) {
    const std::optional<std::string> text = call.args.opt_text(kArgs[i]);
    if (!text) continue;
    const std::string_view trimmed = trim_unicode(*text);
    // A missing or blank text leaves the entry empty, and load_tender_view then falls back to the
    // tender-wide percentage. "0" is different: it is a real override of zero.
    if (!trimmed.empty()) markup[i] = KV_TRY(parse_pct(trimmed, kLabels[i]));
  }
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(save_bill_markup(c, project_id, bill_id, markup));
                                // Gives an empty audit event and false, where save_tender gives a
                                // filled "save" event.
                                return ProjectChange{Json(nullptr), AuditEvent{}, false};
                              }));
  return Json(nullptr);
}

// The output path is checked first, so a refused path costs no loading and writes no file. The
// export is recorded only after the workbook has been written.
Result<Json> export_adjudication(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string sent = call.args.text("path");
  const std::filesystem::path path = KV_TRY(check_output_path(call.state, sent));
  const TenderView view = KV_TRY(load_tender_view(call, project_id));
  Connection& conn = conn_of(call);
  // Builds the heading in SQL: code "P12" and name "Harbour" give "P12 — Harbour".
  Statement title = KV_TRY(single(conn, "SELECT code || ' — ' || name FROM projects WHERE id = ?1", project_id));
  auto written = export_adjudication_workbook(view, title.column_text(0), path);
  if (!written) return fail(CommandError::workbook(written.error().text));
  // The file is written; a failure to log it does not undo that.
  KV_CHECK(boq::record_export(conn, call.gate->user_id, "tender", sent));
  return Json(nullptr);
}

}  // namespace

// The local owner keeps the figure cache alive while the other overload works with the bare
// pointer.
Result<TenderView> load_tender_view(Call& call, std::int32_t project_id) {
  auto cache = boq::figure_cache(call);
  return load_tender_view(conn_of(call), call.gate->session, project_id, cache.get());
}

// Each bill's BOQ amount and its effective percentages go through tender_figures, and the results
// are summed into the total. An error in any step fails the whole view, so no partial tender is
// returned.
Result<TenderView> load_tender_view(Connection& conn, const Session& session, std::int32_t project_id,
                                    boq::BoqFigureCache* cache) {
  KV_TRY(project_version(conn, project_id));  // "Project not found." for a missing or deleted one
  TenderView view;
  view.settings = KV_TRY(load_tender_settings(conn, project_id));
  const auto markups = KV_TRY(load_tender_markups(conn, project_id));
  const std::array<std::int64_t, 3> tender_wide = {view.settings.overheads_pct_s, view.settings.risk_pct_s,
                                                   view.settings.profit_pct_s};
  std::vector<TenderFigures> figures;
  // The live bills with their amounts as the BOQ view sums them (from the
  // cached figures when they are current).
  boq::BoqPatch summary = KV_TRY(boq::build_boq_patch(conn, session.user_id, project_id, {}, false,
                                                      boq::PatchBasis{cache, std::nullopt}));
  for (const boq::BillRow& bill : summary.bills) {
    TenderBill row;
    row.bill_id = bill.id;
    row.label = bill.no + " " + bill.name;
    // A bill without stored markup keeps three empty entries. row.own holds only the overrides,
    // never the inherited values, so the client can tell the two apart.
    if (auto found = markups.find(bill.id); found != markups.end()) row.own = found->second;
    std::array<Decimal, 3> pct;
    // The fallback works per percentage, not per bill: with 10, 2 and 5 tender-wide and only a
    // risk of 3 on the bill, the bill uses 10, 3 and 5.
    for (std::size_t i = 0; i < pct.size(); ++i) pct[i] = Decimal::from_s(row.own[i].value_or(tender_wide[i]));
    row.figures = KV_TRY(tender_figures(bill.amount, pct[0], pct[1], pct[2]));
    figures.push_back(row.figures);
    view.bills.push_back(std::move(row));
  }
  // Only the label and figures are set on the total. It is worked out from the bills' figures, as
  // bills with different overrides have no common percentage to apply.
  view.total.label = "Total";
  view.total.figures = KV_TRY(tender_total(figures));
  return view;
}

}  // namespace kv::pricing

namespace kv {

void add_tender_commands(CommandList& t) {
  using namespace pricing;
  // Also asks for the "boq" window, since the view carries BOQ amounts; export_adjudication does
  // the same. The two saves return no figures and ask for the tender window only.
  t.push_back({.name = "get_tender",
               .params = {{"projectId", "i32"}},
               .result = "TenderView",
               .body = get_tender,
               .access = AccessRule{kTenderWindow, Level::Read, "projectId"}.also("boq")});
  t.push_back({.name = "save_tender",
               .params = {{"projectId", "i32"},
                          {"version", "i32"},
                          {"overheadsPct", "string"},
                          {"riskPct", "string"},
                          {"profitPct", "string"},
                          {"notes", "string"}},
               .result = "unit",
               .body = save_tender,
               .access = AccessRule{kTenderWindow, Level::Write, "projectId"}});
  t.push_back({.name = "save_tender_markup",
               .params = {{"projectId", "i32"},
                          {"version", "i32"},
                          {"billId", "i32"},
                          {"overheadsPct", "string?"},
                          {"riskPct", "string?"},
                          {"profitPct", "string?"}},
               .result = "unit",
               .body = save_tender_markup,
               .access = AccessRule{kTenderWindow, Level::Write, "projectId"}});
  t.push_back({.name = "export_adjudication",
               .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "unit",
               .body = export_adjudication,
               .access = AccessRule{kTenderWindow, Level::Read, "projectId"}.also("boq")});
}

}  // namespace kv
