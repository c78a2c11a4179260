// Certified means final: a certified payment certificate, a past certificate,
// a certified subcontract certificate and an approved variation keep the
// figures and terms they were issued with, on every page that shows them
// (view, list, report, workbook recalculated from its formulas), whatever
// later changes the rates, terms and their day counts, quantities, sums,
// bills, items or payments; reopening makes them follow their sources again;
// those issued before they kept their figures are frozen once. Through the
// dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "support/subcontract_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// The tests issue a document, take its figures through the dispatcher, change what the figures
// were worked out from and expect the same figures again. period_figures and sc_figures gather
// such figures into one Json value, so a single comparison covers the several views they read. The
// helpers that write read the project's current version for each command, so they can be called in
// any order without passing versions along. Scaled columns and item fields hold ten thousandths:
// 123450 is 12.345 and 50000 is 5 %.
class CertifiedFiguresTest : public SubcontractFixture {
 protected:
  // A project on the terms retention 10 (limit 5), advance 10 (recovery 20),
  // VAT 15, with items 100 × 12.345 and 1 × 8,000 in one bill.
  struct Valued {
    std::int32_t project = 0, bill = 0, i1 = 0, i2 = 0;
  };
  Valued valued(const std::string& code, const char* retention_limit_s = "50000") {
    Valued v;
    // The terms are written before any application is started, so the first one already works on
    // them. The two items make an original sum of 1,234.50 + 8,000.00 = 9,234.50.
    v.project = add_valued_project(code);
    settings(v.project, fmt::format("retention_pct_s = 100000, retention_limit_pct_s = {}, advance_pct_s = 100000, "
                                    "recovery_pct_s = 200000, vat_pct_s = 150000",
                                    retention_limit_s));
    v.bill = add_bill(v.project, "1");
    v.i1 = add_item(v.project, v.bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 123450, .sort = 1});
    v.i2 = add_item(v.project, v.bill, {.ref = "1.2", .qty_s = 10000, .rate_s = 80000000, .sort = 2});
    return v;
  }

  // IPC 1: applied 42 and 0.3, materials on site 350, deductions 50; certified as applied.
  std::int32_t certified_ipc(const Valued& v) {
    // The work comes to 42 × 12.345 = 518.49 plus 0.3 × 8,000 = 2,400.00, together 2,918.49; with
    // the materials the gross is 3,268.49.
    const std::int32_t ipc = started(v.project, "2025-01-31");
    quantities(ipc, Json::array({edit(v.i1, "sub", "qty", "42"), edit(v.i2, "sub", "qty", "0.3")}));
    values(ipc, {{"mos", "350"}, {"ded", "50"}});
    // Qualified because a plain transition in this class is the one for subcontract certificates.
    PeriodTest::transition(ipc, "submit", "2025-02-03");
    PeriodTest::transition(ipc, "certify", "2025-02-20");
    return ipc;
  }

  std::int32_t past_certificate(const Valued& v) {
    // The claims carry half a cent on purpose, so the rounding of an entered figure is covered
    // too. Net and VAT are left null and have to be worked out from the other figures and the
    // terms in force at entry.
    const Json hist = {{"wd", "10000"}, {"vo", "500"}, {"claims", "250.005"}, {"mos", "0"}, {"gross", "10750.005"},
                       {"ret", "537.50"}, {"adv", "0"}, {"ded", "0"}, {"net", nullptr}, {"vat", nullptr}};
    return ok("add_history_period", {{"projectId", v.project}, {"version", version(v.project)},
                                     {"cutoff", "2024-12-31"}, {"status", "paid"}, {"certifiedAt", nullptr},
                                     {"ipcRef", "IPC-1"}, {"hist", hist}})
        .get<std::int32_t>();
  }

  void set_terms(std::int32_t project, const Json& changes) {
    // The full set of terms is read first and only the named ones are replaced, so the rest go
    // back as they were.
    Json t = ok("get_terms", {{"projectId", project}});
    for (const auto& [k, value] : changes.items()) t[k] = value;
    ok("update_terms", {{"projectId", project}, {"version", version(project)}, {"terms", t}});
  }

  // Every figure of an application's certificate as its views give them.
  Json period_figures(std::int32_t period) {
    const Json d = detail(period);
    Json items = Json::array();
    // The items it values (a past certificate values none).
    for (const Json& item : d["items"]) {
      // An item with no value in either column is left out, because a later new item or a changed
      // rate on an unvalued one would otherwise alter the snapshot without touching the
      // certificate.
      if (item["subValue"] != "0.00" || item["apprValue"] != "0.00") {
        items.push_back({item["itemId"], item["rate"], item["subValue"], item["apprValue"]});
      }
    }
    const Json& t = d["terms"];
    Json listed;
    // The reply is kept in a named value because the loop below walks a part of it; a temporary
    // would be gone before the loop ran.
    const Json view = periods(project_of(period));
    for (const Json& p : view["periods"]) {
      // The figures from the list are held beside those from the detail view, so a list that
      // recalculates while the detail view stays put still fails the comparison.
      if (p["id"] == period) listed = {p["applied"], p["certified"], p["grossApplied"], p["grossCertified"]};
    }
    return Json{{"applied", d["applied"]},
                {"certified", d["certified"]},
                {"items", items},
                {"originalSum", d["originalSum"]},
                {"terms", {t["retentionPct"], t["retentionLimitPct"], t["advancePct"], t["recoveryPct"], t["vatPct"]}},
                {"listed", listed}};
  }

  Json sc_figures(std::int32_t id) {
    Json c = cert(id);
    Json lines = Json::array();
    // The lines it values (a line added or removed later at no quantity values nothing).
    for (const Json& l : c["lines"]) {
      if (l["amountCum"] != "0.00") lines.push_back({l["lineId"], l["rate"], l["amountCum"]});
    }
    // What has been paid, and the status that follows from it, may move after certification, so
    // neither belongs to the figures that must stay.
    c["summary"].erase("paid");
    c["summary"].erase("status");
    return Json{{"summary", c["summary"]}, {"a", c["a"]},         {"ret", c["ret"]},  {"rec", c["rec"]},
                {"dedCum", c["dedCum"]},   {"prevNet", c["prevNet"]}, {"lines", lines}};
  }

  // The whole line is sent each time, not just the changed field: description, unit and an empty
  // item code are written along with the quantity and rate.
  void save_line(std::int32_t on_sc, std::int32_t line, const std::string& qty, const std::string& rate) {
    ok("save_sc_line", {{"subcontractId", on_sc}, {"version", version(project_of_sc(on_sc))},
                        {"line", {{"id", line}, {"subItemCode", ""}, {"description", "Work"}, {"unit", "m"},
                                  {"qty", qty}, {"rate", rate}}}});
  }
  std::int32_t project_of_sc(std::int32_t on_sc) {
    return std::stoi(sql(fmt::format("SELECT project_id FROM subcontracts WHERE id = {}", on_sc)));
  }
  void save_sc_terms(std::int32_t on_sc, const Json& changes) {
    // Starts from the saved terms, which carry the subcontract's other fields as well, and
    // replaces only the named ones.
    Json terms = ok("get_subcontract", {{"id", on_sc}})["terms"];
    for (const auto& [k, value] : changes.items()) terms[k] = value;
    const std::int32_t p = project_of_sc(on_sc);
    ok("save_subcontract", {{"projectId", p}, {"version", version(p)}, {"subcontract", terms}});
  }
};

// Each of the four kinds meets each of the eight changes on a document made afresh, 32 in all, so
// no change builds on another and a failure names one pair.
TEST_F(CertifiedFiguresTest, NoCertificateMovesUntilItIsReopened) {
  // One issued document of each kind on a project of its own, with a priced
  // and an unpriced sum beside its items.
  struct Made {
    // Ids that a kind does not use stay 0. A nonzero sc is what selects the subcontract form of a
    // change in the loop at the end, so the payment, past certificate and variation kinds must
    // leave it at 0.
    std::int32_t project = 0, id = 0, bill = 0, i1 = 0, i2 = 0, sc = 0, l1 = 0, l2 = 0, priced = 0, unpriced = 0;
  };
  struct Kind {
    const char* name;
    std::function<Made(const std::string&)> make;
    std::function<Json(const Made&)> figures;  // every page that shows it
  };
  struct Change {
    const char* name;
    // Both forms must be set for each change, since each runs for at least one kind; an empty
    // std::function would throw when called.
    std::function<void(const Made&)> boq;  // on the project of a payment or past certificate or a variation
    std::function<void(const Made&)> subcontract;
  };
  auto instruct = [&](std::int32_t project_id, std::int32_t item, const char* amount) {
    ok("save_instruction", {{"projectId", project_id}, {"version", version(project_id)},
                            {"instruction", {{"id", nullptr}, {"itemId", item}, {"ref", "IN"}, {"date", "2025-01-10"},
                                             {"description", ""}, {"amount", amount}, {"qty", nullptr}}}});
  };
  // A priced sum 1 × 5,000 instructed at 1,200 and an unpriced one 1 × 0 instructed at 999.99.
  auto with_sums = [&](Made m) {
    // The sums sit in the same bill as the measured items with sort values 8 and 9, after items 1
    // and 2. The struct is taken by value and returned with the two new ids filled in.
    m.priced = add_item(m.project, m.bill, {.ref = "9.1", .qty_s = 10000, .rate_s = 50000000, .sort = 8,
                                            .description = "Provisional sum"});
    m.unpriced = add_item(m.project, m.bill, {.ref = "9.2", .qty_s = 10000, .rate_s = 0, .sort = 9,
                                              .description = "Provisional sum"});
    instruct(m.project, m.priced, "1200");
    instruct(m.project, m.unpriced, "999.99");
    return m;
  };
  // Turns a function that issues a document into one that first builds the project for it. The
  // inner lambda captures document and with_sums by copy, because it is called long after
  // on_valued has returned.
  auto on_valued = [&](std::function<std::int32_t(const Made&)> document) {
    return [this, with_sums, document](const std::string& code) {
      // The retention capped at 2 % of the original sum, so that the sum moves an unkept certificate.
      const Valued v = valued(code, "20000");
      // With the priced sum the items come to 9,234.50 + 5,000.00 = 14,234.50, and 2 % of that is
      // 284.69. This is below the 326.85 that 10 % of a gross of 3,268.49 would give, so the limit
      // decides the retention and any change of the sum would show in a certificate that was
      // recalculated.
      Made m = with_sums(Made{.project = v.project, .bill = v.bill, .i1 = v.i1, .i2 = v.i2});
      m.id = document(m);
      return m;
    };
  };
  // The report a page prints, as its document (a status, which a payment moves, left out).
  auto report = [&](std::int32_t project_id, const char* key, const Json& period) {
    // With a null cut-off and language the report is built on its defaults; a null period serves
    // the reports that cover a whole project.
    Json blocks = ok("build_report", {{"projectId", project_id}, {"key", key},
                                      {"params", {{"periodId", period}, {"cutoff", nullptr}, {"lang", nullptr}}}})["blocks"];
    for (Json& block : blocks) {
      if (block.contains("pairs")) {
        Json& pairs = block["pairs"];
        // remove_if only moves the kept pairs to the front, so the erase is needed to cut off the
        // tail.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Json& p) { return p[0] == "Status"; }),
                    pairs.end());
      }
    }
    return blocks;
  };
  // A workbook recalculated by an independent evaluator from its formulas:
  // the figures it gives, in sheet order (rows of nothing, such as a line or
  // item added or deleted at no quantity, give none).
  int exports = 0;
  // One evaluator serves all the exports and works in the directory they are written to.
  test::WorkbookRecalculator evaluator(file("x").parent_path());
  auto recalculated = [&](const char* command, const Json& args) {
    // The counter gives each export a path of its own, so the workbook taken after a change never
    // overwrites or reuses the one taken before it.
    const std::string path = file(fmt::format("page{}.xlsx", ++exports)).string();
    Json with_path = args;
    with_path["path"] = path;
    ok(command, with_path);
    const Json sheets = Json::parse(evaluator.recalculate(path));
    Json figures = Json::array();
    for (const auto& [sheet, cells] : sheets.items()) {
      for (const auto& [at, value] : cells.items()) {
        // Only values are collected, not their cell addresses, so a row that moves down because an
        // empty one was added above it does not count as a difference.
        if (value != 0) figures.push_back(value);
      }
    }
    return figures;
  };
  auto payment_pages = [&](const Made& m) {
    // Adds to the period's figures what depends on the day counts, then the printed report and the
    // workbook. Each is produced anew from the stored data on every call, so a page that still
    // reads live rates or terms differs after the change.
    Json f = period_figures(m.id);
    const Json view = periods(m.project);
    for (const Json& p : view["periods"]) {
      // The overdue mark is compared along with the three dates, so it too has to follow the day
      // counts kept at issue.
      if (p["id"] == m.id) f["dates"] = {p["ipaDue"], p["ipcDue"], p["payDue"], p["overdue"]};
    }
    const Json t = detail(m.id)["terms"];
    f["days"] = {t["ipaDays"], t["ipcDays"], t["payDays"]};
    f["report"] = report(m.project, "ipc", m.id);
    f["workbook"] = recalculated("export_ipc_excel", {{"periodId", m.id}});
    return f;
  };
  const Kind kinds[] = {
      {"payment certificate",
       on_valued([&](const Made& m) {
         const std::int32_t ipc = started(m.project, "2025-01-31");
         period_ok("update_draft", ipc, {{"source", "ps"}});
         quantities(ipc, Json::array({edit(m.i1, "sub", "qty", "42"), edit(m.i2, "sub", "qty", "0.3")}));
         values(ipc, {{"mos", "350"}, {"ded", "50"}});
         PeriodTest::transition(ipc, "submit", "2025-02-03");
         PeriodTest::transition(ipc, "certify", "2025-02-20");
         return ipc;
       }),
       payment_pages},
      {"past certificate", on_valued([&](const Made& m) { return past_certificate(Valued{m.project, m.bill, m.i1, m.i2}); }),
       payment_pages},
      // Lines 10 × 100 and 5 × 20, the retention capped at 2 % of their 1,100: due 434.70.
      {"subcontract certificate",
       [&](const std::string& code) {
         // A subcontract of its own on the fixture's project.
         Made m;
         // All the documents of this kind share the fixture's project and bill; the item's ref and
         // the subcontract's number are built from the code to keep them apart.
         m.project = project;
         m.bill = bill;
         m.i1 = add_item(project, bill, {.ref = code, .qty_s = 100000, .rate_s = 1000000, .sort = 1});
         m.sc = add_subcontract("SC-" + code);
         sql(fmt::format("UPDATE subcontracts SET retention_limit_pct_s = 20000 WHERE id = {}", m.sc));
         // The quantity and rate are left blank and come from the linked BOQ item, 10 × 100. The
         // second line has no item and states its own.
         m.l1 = add_line(m.sc, "", "", m.i1);
         m.l2 = add_line(m.sc, "5", "20");
         m.id = started_cert(m.sc, "2026-01-31");
         // Only the first line gets a quantity. The second stays at nothing, so later changes to
         // it can reach the certificate only through the subcontract sum.
         expect_ok(set_qty(m.id, {{{"lineId", m.l1}, {"qtyCum", "4"}}}));
         expect_ok(transition(m.id, "certify", "2026-02-02"));
         // The work is 4 × 100 = 400.00. The retention stops at 2 % of 1,100, which is 22.00,
         // leaving 378.00, and 15 % VAT brings it to 434.70. Deleting the second line would lower
         // the limit to 20.00 and the amount due of a recalculated certificate to 437.00.
         EXPECT_EQ(cert(m.id)["summary"]["due"], "434.70");
         return m;
       },
       [&](const Made& m) {
         Json f = sc_figures(m.id);
         f["terms"] = cert(m.id)["terms"];
         Json listed;
         const Json shown = ok("get_subcontract", {{"id", m.sc}});
         for (const Json& c : shown["certificates"]) {
           if (c["id"] == m.id) listed = {c["gross"], c["retention"], c["net"], c["vat"], c["due"]};
         }
         // Without this check a certificate missing from the list both before and after the change
         // would compare equal as two nulls.
         EXPECT_FALSE(listed.is_null());
         f["listed"] = listed;
         f["workbook"] = recalculated("export_sc_cert_excel", {{"id", m.id}});
         // The statements report prints the certificate's row at its issued amount due.
         bool printed = false;
         for (const Json& block : report(m.project, "sc_statements", nullptr)) {
           if (block.contains("rows")) {
             for (const Json& row : block["rows"]) {
               // The row is searched as text for the amount, so the check does not depend on which
               // column holds it. Only whether it was found is kept, and the other cells of the
               // report may change freely.
               printed = printed || row.dump().find(f["summary"]["due"].get<std::string>()) != std::string::npos;
             }
           }
         }
         f["report"] = printed;
         return f;
       }},
      // Add 3 × 14,250.75 and omit 20 of item 1.1.
      {"approved variation",
       on_valued([&](const Made& m) {
         // The version is read just before each command, because the writes to the project follow
         // one another and each must name the version it starts from.
         auto write_vo = [&](const char* name, Json args) {
           args["version"] = version(m.project);
           return ok(name, args);
         };
         const std::int32_t v = write_vo("save_variation",
                                         {{"projectId", m.project},
                                          {"header", {{"id", nullptr}, {"ref", "VO-001"}, {"title", "Stair"},
                                                      {"reason", ""}, {"date", "2025-01-10"},
                                                      {"integration", "separate"}, {"billId", nullptr}}}});
         for (const Json& line : {Json{{"id", nullptr}, {"boqItemId", nullptr}, {"description", "Stair"},
                                       {"unit", "nr"}, {"qty", "3"}, {"rate", "14250.75"}, {"mode", "add"}},
                                  Json{{"id", nullptr}, {"boqItemId", m.i1}, {"description", "Omit"},
                                       {"unit", "m"}, {"qty", "20"}, {"rate", "0"}, {"mode", "omit"}}}) {
           write_vo("save_vo_line", {{"variationId", v}, {"line", line}});
         }
         // The variation is submitted before it is approved, and only approval is given a date;
         // the figures below are those it has from then on.
         write_vo("transition_vo", {{"id", v}, {"action", "submit"}, {"on", nullptr}});
         write_vo("transition_vo", {{"id", v}, {"action", "approve"}, {"on", "2025-02-01"}});
         return v;
       }),
       [&](const Made& m) {
         Json listed;
         for (const Json& row : ok("list_variations", {{"projectId", m.project}}))
           if (row["id"] == m.id) listed = {row["amount"], row["status"]};
         Json lines = Json::array();
         const Json variation = ok("get_variation", {{"id", m.id}});
         // The original rate is read beside the amount because the omission refers to item 1.1,
         // whose own rate and quantity remain open to change.
         for (const Json& l : variation["lines"]) lines.push_back({l["amount"], l["originalRate"]});
         Json items = Json::array();
         const Json boq = ok("load_boq", {{"projectId", m.project}});
         for (const Json& item : boq["items"]) {
           // Items the variation brought into the BOQ are recognised by its id, so items of the
           // contract itself, which the changes are meant to alter, stay out of the comparison.
           if (item["variationId"] == m.id) items.push_back({item["ref"], item["qty"], item["rate"], item["amount"]});
         }
         // One item for each of the two lines, the omission included.
         EXPECT_EQ(items.size(), 2u);
         return Json{{"listed", listed}, {"lines", lines}, {"items", items},
                     {"report", report(m.project, "vo_register", nullptr)}};
       }},
  };
  auto set_item = [&](const Made& m, std::int32_t item, const char* field, const char* value) {
    // Qualified because the plain edit used in this class builds a single quantity entry for an
    // application, whereas this one sends edits of BOQ items.
    BoqTest::edit(m.project, Json::array({Json{{"itemId", item}, {"field", field}, {"value", value}}}));
  };
  // Where a change has no counterpart on a subcontract, such as the two about provisional sums,
  // the subcontract form changes a line's rate instead, so that the pair still tests something.
  const Change changes[] = {
      {"rate", [&](const Made& m) { set_item(m, m.i1, "rate", "15"); },
       [&](const Made& m) { save_line(m.sc, m.l1, "10", "150"); }},
      {"terms with day counts",
       [&](const Made& m) {
         // Changes percentages and day counts at once. With all three counts at 1, a due date
         // worked out from the current terms would move.
         set_terms(m.project, {{"retentionPct", "5"}, {"advancePct", "0"}, {"vatPct", "5"}, {"payDays", 1},
                               {"ipcDays", 1}, {"ipaDays", 1}});
       },
       [&](const Made& m) {
         // Raising the limit from 2 % to 10 % lifts the cap that decided the retention, so a
         // recalculated certificate would withhold a different amount.
         save_sc_terms(m.sc, {{"retentionPct", "5"}, {"retentionLimitPct", "10"}, {"vatPct", "5"}, {"payDays", 1}});
       }},
      {"quantity", [&](const Made& m) { set_item(m, m.i2, "qty", "3"); },
       [&](const Made& m) { save_line(m.sc, m.l2, "50", "20"); }},
      {"priced sum's instruction and rate",
       [&](const Made& m) {
         // Both sources of the sum's value are moved, the instructed amount and the rate, so a
         // figure that follows either one is caught.
         instruct(m.project, m.priced, "800");
         set_item(m, m.priced, "rate", "6000");
       },
       [&](const Made& m) { save_line(m.sc, m.l1, "10", "90"); }},
      {"unpriced sum's instruction and rate",
       [&](const Made& m) {
         instruct(m.project, m.unpriced, "10.01");
         set_item(m, m.unpriced, "rate", "100");
       },
       [&](const Made& m) { save_line(m.sc, m.l2, "5", "25"); }},
      {"new bill",
       [&](const Made& m) {
         // The reply holds the bills after the change and the new one is the last, which is how
         // its id is found for the item below. That item adds 100 × 2,500 = 250,000 to the
         // project, which would raise a limit taken from the current sum.
         Json bills = change("create_bill", m.project,
                             {{"bill", {{"no", "2"}, {"name", "Extra"}, {"kind", "measured"}, {"pay", nullptr},
                                        {"methodOfMeasurement", ""}, {"notes", ""}, {"rule", nullptr}}}});
         change("add_boq_item", m.project,
                {{"item", {{"billId", bills["bills"].back()["id"]}, {"afterId", nullptr}, {"parentId", nullptr},
                           {"ref", "2.1"}, {"description", "New work"}, {"unit", "m3"}, {"qty", "100"},
                           {"rate", "2500"}, {"isSummary", false}}}});
       },
       [&](const Made& m) { add_line(m.sc, "100", "30"); }},
      {"deleted item", [&](const Made& m) { change("delete_boq_items", m.project, {{"ids", {m.i2}}}); },
       [&](const Made& m) {
         ok("delete_sc_line", {{"id", m.l2}, {"version", version(m.project)}});
       }},
      {"part payment",
       [&](const Made& m) {
         // Only payment and past certificates are periods. For a variation the query gives 0 and
         // nothing is paid; matching the project as well as the id keeps a variation from being
         // taken for another project's period with the same number.
         if (sql(fmt::format("SELECT COUNT(*) FROM periods WHERE id = {} AND project_id = {}", m.id, m.project)) == "1") {
           PeriodTest::pay(m.id, "2025-03-01", "100");
         }
       },
       [&](const Made& m) {
         // Part of the amount due, and an advance dated before the cut-off.
         expect_ok(pay(m.sc, payment("interim", "2026-02-10", "100", m.id)));
         expect_ok(pay(m.sc, payment("advance", "2026-01-05", "500")));
       }},
  };
  int n = 0;
  for (const Kind& kind : kinds) {
    for (const Change& c : changes) {
      // The counter runs across both loops, giving the codes K1 to K32, so no two documents ask
      // for the same project code or subcontract number.
      const Made m = kind.make(fmt::format("K{}", ++n));
      const Json before = kind.figures(m);
      (m.sc ? c.subcontract : c.boq)(m);
      EXPECT_EQ(kind.figures(m), before) << kind.name << " after a change of " << c.name;
    }
  }
}

TEST_F(CertifiedFiguresTest, APaymentCertificateShowsTheTermsItWasIssuedWith) {
  const Valued v = valued("P2");
  const std::int32_t ipc = certified_ipc(v);
  // From the gross of 3,268.49 go 10 % retention, 326.85, 20 % recovery of the advance, 653.70,
  // and the deductions of 50.00. That leaves 2,237.94, and 15 % VAT makes it 2,573.63. The
  // retention limit, 5 % of 9,234.50 or 461.73, is not reached.
  EXPECT_EQ(detail(ipc)["certified"]["j"], "2573.63");
  set_terms(v.project, {{"retentionPct", "5"}, {"advancePct", "0"}, {"vatPct", "5"}});
  const Json d = detail(ipc);
  EXPECT_EQ(d["certified"]["j"], "2573.63");
  // The terms shown must be the ones behind the amount. Had they followed the update, the page
  // would show 5 % retention next to a figure worked out at 10 %.
  EXPECT_EQ(d["terms"]["retentionPct"], "10");
  EXPECT_EQ(d["terms"]["advancePct"], "10");
  EXPECT_EQ(d["terms"]["vatPct"], "15");
  // The next application works on the terms of today.
  EXPECT_EQ(detail(started(v.project, "2025-02-28"))["terms"]["vatPct"], "5");
  // Reopened, the certificate follows the terms of today.
  PeriodTest::transition(ipc, "reopen");
  EXPECT_EQ(detail(ipc)["terms"]["vatPct"], "5");
}

TEST_F(CertifiedFiguresTest, ACertifiedApplicationsDatesKeepTheDayCountsItWasIssuedWith) {
  const Valued v = valued("P3");
  set_terms(v.project, {{"payDays", 121}, {"ipcDays", 28}, {"ipaDays", 7}});
  const std::int32_t ipc = certified_ipc(v);
  // The project has a single period, so index 0 is the certificate. In the result, index 1 is the
  // certification due date and index 2 the payment due date.
  auto dates = [&] {
    const Json p = periods(v.project)["periods"][0];
    const Json t = detail(ipc)["terms"];
    return Json{p["ipaDue"], p["ipcDue"], p["payDue"], p["overdue"], t["ipaDays"], t["ipcDays"], t["payDays"]};
  };
  const Json issued = dates();
  // Payment is due 121 days after certification on 2025-02-20, which is 2025-06-21. Certification
  // was due 28 days after submission on 2025-02-03, which is 2025-03-03.
  EXPECT_EQ(issued[2], "2025-06-21");
  EXPECT_EQ(issued[1], "2025-03-03");
  set_terms(v.project, {{"payDays", 30}, {"ipcDays", 7}, {"ipaDays", 1}});
  EXPECT_EQ(dates(), issued);
  // Reopened, it follows the terms of today.
  PeriodTest::transition(ipc, "reopen");
  // Submission on 2025-02-03 plus the 7 days now in force.
  EXPECT_EQ(periods(v.project)["periods"][0]["ipcDue"], "2025-02-10");
}

TEST_F(CertifiedFiguresTest, CertificatesIssuedBeforeTheyKeptTheirFiguresAreFrozenOnOpeningAndImport) {
  // A payment certificate and an older subcontract certificate as an earlier version left them: no record.
  settings(project, "retention_pct_s = 100000, retention_limit_pct_s = 50000, advance_pct_s = 100000, "
                    "recovery_pct_s = 200000, vat_pct_s = 150000");
  // Uses the fixture's own project rather than a new one, so the payment certificate and the
  // subcontract certificates lie in the same project and one exported file carries them all.
  const Valued v{project, bill, add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 123450, .sort = 1}),
                 add_item(project, bill, {.ref = "1.2", .qty_s = 10000, .rate_s = 80000000, .sort = 2})};
  const std::int32_t ipc = certified_ipc(v);
  const std::int32_t on = sc;
  const std::int32_t line = add_line(on, "10", "100");
  const std::int32_t first = started_cert(on, "2026-01-31");
  expect_ok(set_qty(first, {{{"lineId", line}, {"qtyCum", "4"}}}));
  expect_ok(transition(first, "certify", "2026-02-02"));
  const std::int32_t second = started_cert(on, "2026-02-28");
  expect_ok(set_qty(second, {{{"lineId", line}, {"qtyCum", "6"}}}));
  expect_ok(transition(second, "certify", "2026-03-02"));
  // Takes away what certification stored: the issued record of each certificate and the period's
  // lines. The certificates stay certified, with only the current rates and terms to work from.
  sql(fmt::format("UPDATE periods SET issued = NULL WHERE id = {}", ipc));
  sql(fmt::format("DELETE FROM period_lines WHERE period_id = {}", ipc));
  sql(fmt::format("UPDATE sc_certificates SET issued = NULL WHERE subcontract_id = {}", on));
  // Read while the rates and terms are still those of the issue, so these are the figures that
  // freezing has to preserve. They must be taken before change_all runs.
  const Json ipc_before = detail(ipc)["certified"];
  const Json sc_before = cert(first)["summary"]["due"];
  const std::string path = file("older.kvx").string();
  // The file is written before the workspace is reopened and before anything changes, so it
  // carries the certificates without their records and with the old rates. The import route below
  // depends on that.
  ok("export_kvx", {{"projectId", v.project}, {"path", path}});
  // Later changes of the rate, the terms and the line rate.
  auto change_all = [&](std::int32_t project, std::int32_t item, std::int32_t sc_line, std::int32_t sc_id) {
    BoqTest::edit(project, Json::array({Json{{"itemId", item}, {"field", "rate"}, {"value", "15"}}}));
    set_terms(project, {{"retentionPct", "5"}, {"vatPct", "5"}, {"payDays", 1}});
    save_line(sc_id, sc_line, "10", "600");
  };
  struct Route {
    const char* name;
    // Calling it carries out the route and gives the ids to check. Their order must match the
    // names they are unpacked into in the loop.
    std::function<std::array<std::int32_t, 5>()> frozen;  // project, item, period, subcontract line, certificate
  };
  const Route routes[] = {
      {"opening the workspace",
       [&] {
         // The same file is closed and opened again, so the ids known so far still hold. The
         // session does not carry over, hence the new sign-in before any further command.
         close_workspace_file(state);
         EXPECT_EQ(call("open_workspace", {{"path", file("Test.kvxdb").string()}}).status, Reply::Status::Ok);
         sign_in(admin_id);
         return std::array{v.project, v.i1, ipc, line, first};
       }},
      {"importing its file",
       [&] {
         // The import creates a new project whose rows have ids of their own, so each is looked up
         // again by its project, and by ref or certificate number where there is more than one.
         const std::int32_t root = std::stoi(sql("SELECT id FROM eps_nodes WHERE parent_id IS NULL"));
         const std::int32_t p =
             ok("import_kvx_new", {{"path", path}, {"epsNodeId", root}, {"code", "OLD"}, {"name", "Older"}})["projectId"];
         // The query text is passed in at run time, so it needs fmt::runtime; fmt checks plain
         // format strings while compiling.
         auto id = [&](const std::string& query) { return std::stoi(sql(fmt::format(fmt::runtime(query), p))); };
         return std::array{p, id("SELECT id FROM boq_items WHERE project_id = {} AND ref = '1.1'"),
                           id("SELECT id FROM periods WHERE project_id = {}"),
                           id("SELECT l.id FROM subcontract_lines l JOIN subcontracts s ON s.id = l.subcontract_id "
                              "WHERE s.project_id = {}"),
                           id("SELECT c.id FROM sc_certificates c JOIN subcontracts s ON s.id = c.subcontract_id "
                              "WHERE s.project_id = {} AND c.no = 1")};
       }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const auto [project_id, item, period, sc_line, sc_cert] = route.frozen();
    const std::int32_t sc_id = std::stoi(sql(fmt::format("SELECT subcontract_id FROM sc_certificates WHERE id = {}", sc_cert)));
    // Counts both certificates of the subcontract, so the second must have its record as well,
    // although only the first one's amount is compared below.
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM sc_certificates WHERE subcontract_id = {} AND issued IS NULL", sc_id)),
              "0") << route.name;
    // The changes come after the route has frozen the figures. Made earlier, they would have been
    // frozen in.
    change_all(project_id, item, sc_line, sc_id);
    EXPECT_EQ(detail(period)["certified"], ipc_before) << route.name;
    EXPECT_EQ(cert(sc_cert)["summary"]["due"], sc_before) << route.name;
  }
}

TEST_F(CertifiedFiguresTest, APastCertificateKeepsWhatItWasEnteredWith) {
  const Valued v = valued("P2");
  const std::int32_t past = past_certificate(v);
  // The claims' half cent rounds up, so 10,750.005 less 537.50 counts as 10,212.51; 15 % VAT adds
  // 1,531.88, which makes 11,744.39.
  EXPECT_EQ(detail(past)["certified"]["j"], "11744.39");
  set_terms(v.project, {{"vatPct", "5"}});
  EXPECT_EQ(detail(past)["certified"]["j"], "11744.39");
  EXPECT_EQ(periods(v.project)["periods"][0]["certified"], "11744.39");
  // The next application deducts it as entered and works on the terms of today.
  const std::int32_t next = started(v.project, "2025-01-31");
  EXPECT_EQ(detail(next)["applied"]["g"], detail(past)["certified"]["hc"]);
  EXPECT_EQ(detail(next)["terms"]["vatPct"], "5");
}

TEST_F(CertifiedFiguresTest, ASubcontractCertificateKeepsItsAmountDueUntilReopened) {
  const std::int32_t line = add_line(sc, "10", "100");
  const std::int32_t first = started_cert(sc, "2026-01-31");
  expect_ok(set_qty(first, {{{"lineId", line}, {"qtyCum", "4"}}}));
  // Nothing withheld: due is the work done.
  sql(fmt::format("UPDATE subcontracts SET retention_pct_s = 0, recovery_pct_s = 0, vat_pct_s = 0 WHERE id = {}", sc));
  expect_ok(transition(first, "certify", "2026-02-02"));
  EXPECT_EQ(cert(first)["summary"]["due"], "400.00");
  save_line(sc, line, "10", "150");
  EXPECT_EQ(cert(first)["summary"]["due"], "400.00");
  EXPECT_EQ(cert(first)["lines"][0]["rate"], "100");
  // A copy of the project keeps them on its own lines.
  const std::int32_t copy = ok("copy_project", {{"id", project}, {"code", "P1-COPY"}, {"name", "Copy"}})["id"];
  // The copied project has just one certificate, so its project id is enough to find it.
  const std::int32_t copied = std::stoi(sql(fmt::format(
      "SELECT c.id FROM sc_certificates c JOIN subcontracts s ON s.id = c.subcontract_id WHERE s.project_id = {}",
      copy)));
  EXPECT_EQ(cert(copied)["summary"]["due"], "400.00");
  // The copy was made when the line's rate was already 150, so a rate of 100 can only come from
  // the certificate's own record, matched to the copied line.
  EXPECT_EQ(cert(copied)["lines"][0]["rate"], "100");
  EXPECT_EQ(cert(copied)["lines"][0]["amountCum"], "400.00");
  // The next certificate values its work at the new rate and deducts the first as issued.
  const std::int32_t second = started_cert(sc, "2026-02-28");
  expect_ok(set_qty(second, {{{"lineId", line}, {"qtyCum", "6"}}}));
  EXPECT_EQ(cert(second)["prevNet"], "400.00");
  // The work to date is 6 × 150 = 900.00, less the 400.00 issued before. The rise in rate on the
  // first four units therefore falls into this certificate.
  EXPECT_EQ(cert(second)["summary"]["due"], "500.00");
  // Removing the later certificate leaves the first as the latest one when it is reopened.
  expect_ok(transition(second, "delete"));
  // Reopened, it follows the line again.
  expect_ok(transition(first, "reopen"));
  // Reopening drops the stored record, and the line's current rate gives 4 × 150 = 600.00.
  EXPECT_EQ(cert(first)["summary"]["due"], "600.00");
  EXPECT_EQ(sql(fmt::format("SELECT issued IS NULL FROM sc_certificates WHERE id = {}", first)), "1");
}

TEST_F(CertifiedFiguresTest, ASubcontractCertificateKeepsEachLinesRateWhenLinesShareAPlace) {
  // Lines added on both sides of a merged project file come with the same place.
  const std::int32_t first_line = add_line(sc, "10", "100");
  const std::int32_t second_line = add_line(sc, "10", "200");
  // With equal sort values the place no longer tells the two lines apart, so the kept rates have
  // to be tied to the line's id.
  sql(fmt::format("UPDATE subcontract_lines SET sort = 7 WHERE id IN ({}, {})", first_line, second_line));
  const std::int32_t c = started_cert(sc, "2026-01-31");
  expect_ok(set_qty(c, {{{"lineId", first_line}, {"qtyCum", "1"}}, {{"lineId", second_line}, {"qtyCum", "1"}}}));
  expect_ok(transition(c, "certify", "2026-02-02"));
  save_line(sc, first_line, "10", "150");
  save_line(sc, second_line, "10", "250");
  std::map<std::int32_t, std::string> rates;
  const Json shown = cert(c);
  // Collected by line id because nothing here fixes which of two lines with the same place is
  // listed first.
  for (const Json& l : shown["lines"]) rates[l["lineId"].get<std::int32_t>()] = l["rate"].get<std::string>();
  EXPECT_EQ(rates[first_line], "100");
  EXPECT_EQ(rates[second_line], "200");
}

}  // namespace
}  // namespace kv::testing
