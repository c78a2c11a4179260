/*
 * Prepares the data that subcontract tests start from, writing the pool member, the subcontract
 * and the advance straight to the database and sending later steps through commands. SetUp fills
 * project, bill, pool and sc, which the helpers then fall back on. The command helpers that change
 * data read the project's version again just before each call, so a chain of edits never carries
 * an old one. Helpers that return a Reply leave the outcome to the test. worked_example edits
 * lines l1 and l2, so add_worked_lines has to run before it.
 */
#pragma once
// A valued project with one pool member and one subcontract on the terms of
// the worked example (retention 10 %, limit 5 %, recovery 20 %, VAT 15 %, no
// agreed value), today fixed at 2026-03-10, and short forms of the certificate and payment commands.
#include <fmt/format.h>

#include <string>

#include "base/local_date.hpp"
#include "period_fixture.hpp"

namespace kv::testing {

class SubcontractFixture : public PeriodTest {
 protected:
  // The order matters: bill needs the project, and add_subcontract writes both project and pool
  // into its row.
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    bill = add_bill(project, "1");
    pool = id_of(sql("INSERT INTO subcontractors (uuid, name, created_at, updated_at) "
                     "VALUES ('pool-1', 'Steel Co', 'x', 'x') RETURNING id"));
    sc = add_subcontract("SC-001");
    set_local_day_for_testing(std::chrono::sys_days{std::chrono::year{2026} / 3 / 10});
  }
  // The fixed day is set through a free function and not kept in the fixture, so it has to be
  // cleared here or it would outlast this test.
  void TearDown() override {
    set_local_day_for_testing(std::nullopt);
    PeriodTest::TearDown();
  }

  // Percentages are stored as ten-thousandths of a percent: 100000 is 10 % and 50000 is 5 %. An
  // on_project of 0 means the fixture's own project.
  std::int32_t add_subcontract(const std::string& ref, std::int32_t on_project = 0) {
    return id_of(sql(fmt::format(
        "INSERT INTO subcontracts (uuid, project_id, subcontractor_id, ref, retention_pct_s, retention_limit_pct_s, "
        "recovery_pct_s, vat_pct_s, pay_days, created_at, updated_at) "
        "VALUES ('{}', {}, {}, '{}', 100000, 50000, 200000, 150000, 30, 'x', 'x') RETURNING id",
        new_ulid(), on_project ? on_project : project, pool, ref)));
  }
  // A free line, or one linked to a BOQ item.
  std::int32_t add_line(std::int32_t on_sc, const std::string& qty, const std::string& rate,
                        std::optional<std::int32_t> item = std::nullopt) {
    Json l = {{"subItemCode", ""}, {"description", "Work"}, {"unit", "m"}, {"qty", qty}, {"rate", rate}};
    // A free line leaves the key out altogether; it is not sent as null.
    if (item) l["boqItemId"] = *item;
    return ok("save_sc_line", {{"subcontractId", on_sc}, {"version", version(project)}, {"line", l}})
        .get<std::int32_t>();
  }

  // The version sent is that of the fixture's project, whichever subcontract on_sc names.
  Reply start_cert(std::int32_t on_sc, const std::string& cutoff) {
    return call("start_sc_cert", {{"subcontractId", on_sc}, {"version", version(project)}, {"cutoff", cutoff}});
  }
  std::int32_t started_cert(std::int32_t on_sc, const std::string& cutoff) {
    Reply r = start_cert(on_sc, cutoff);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    // EXPECT does not stop the test, so a failed start answers 0; reading a number from an error
    // object would throw.
    return r.status == Reply::Status::Ok ? r.value.get<std::int32_t>() : 0;
  }
  Reply set_qty(std::int32_t cert, const Json& edits) {
    return call("set_sc_cert_quantities", {{"id", cert}, {"version", version(project)}, {"edits", edits}});
  }
  Reply set_values(std::int32_t cert, const std::string& mos, const std::string& ded, const std::string& note = "",
                   const std::string& reference = "") {
    return call("set_sc_cert_values", {{"id", cert}, {"version", version(project)}, {"mos", mos}, {"ded", ded},
                                       {"dedNote", note}, {"reference", reference}});
  }
  Reply transition(std::int32_t cert, const std::string& action, const Json& on = nullptr) {
    return call("transition_sc_cert", {{"id", cert}, {"version", version(project)}, {"action", action}, {"on", on}});
  }
  Reply pay(std::int32_t on_sc, const Json& payment) {
    return call("save_sc_payment", {{"subcontractId", on_sc}, {"version", version(project)}, {"payment", payment}});
  }
  static Json payment(const std::string& type, const std::string& date, const std::string& amount,
                      const Json& cert = nullptr, const Json& id = nullptr) {
    return Json{{"id", id}, {"type", type}, {"date", date}, {"amount", amount}, {"certId", cert}, {"ref", ""}};
  }
  Json cert(std::int32_t id) { return ok("get_sc_cert", {{"id", id}}); }
  std::string cert_status(std::int32_t id) {
    return sql(fmt::format("SELECT status FROM sc_certificates WHERE id = {}", id));
  }
  static void expect_ok(const Reply& r) { EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump(); }
  // Without a message the whole value comes back, so a failed comparison shows what was answered.
  static Json message_of(const Reply& r) {
    EXPECT_EQ(r.status, Reply::Status::Error) << r.value.dump();
    return r.value.contains("message") ? r.value["message"] : r.value;
  }

  // The two lines of the worked example: 100 at 12.345 and 3 at 0.3333.
  void add_worked_lines() {
    // 100 at 12.345 is exactly 1234.50, while 3 at 0.3333 is 0.9999, which is no whole number of
    // cents.
    l1 = add_line(sc, "100", "12.345");
    l2 = add_line(sc, "3", "0.3333");
  }
  // The worked example's advance of 300.00, certificate 1 certified and certificate 2 a draft.
  void worked_example() {
    // amount_c counts cents, so 30000 is 300.00.
    sql(fmt::format("INSERT INTO sc_payments (uuid, subcontract_id, type, date, amount_c, created_at) "
                    "VALUES ('adv', {}, 'advance', '2026-01-05', 30000, 'x')", sc));
    c1 = started_cert(sc, "2026-01-31");
    // One edit gives the quantity to date, the other the quantity of this certificate.
    expect_ok(set_qty(c1, {{{"lineId", l1}, {"qtyCum", "40"}}, {{"lineId", l2}, {"thisQty", "1"}}}));
    expect_ok(set_values(c1, "1,000", "50", " note ", " C-1 "));
    expect_ok(transition(c1, "certify", "2026-02-02"));
    c2 = started_cert(sc, "2026-02-28");
    // The first edit is a positional array and the second an object with keys, so both forms go
    // through the command.
    expect_ok(set_qty(c2, Json::array({Json::array({l1, nullptr, "50"}), {{"lineId", l2}, {"qtyCum", "3"}}})));
    expect_ok(set_values(c2, "", "25"));
  }

  std::int32_t project = 0, bill = 0, pool = 0, sc = 0;
  // These stay 0 until add_worked_lines and worked_example fill them.
  std::int32_t l1 = 0, l2 = 0, c1 = 0, c2 = 0;
};

}  // namespace kv::testing
