// Subcontracts through the dispatcher: the proposed terms, the checks of a save
// in their order, the version guard, references unique among live
// subcontracts, and deletes refused while certificates exist.
#include <gtest/gtest.h>

#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// Gives each test one project and one pool entry, both made through the dispatcher; terms are sent
// as typed text and checked in their stored, scaled form.
class SubcontractTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    project = create_project("P1")["id"].get<std::int32_t>();
    pool_id = ok("save_subcontractor", {{"subcontractor", {{"name", "Steel Co"}, {"trade", ""}, {"contact", ""},
                                                           {"phone", ""}, {"email", ""}, {"crNo", ""},
                                                           {"vatNo", ""}, {"rating", 3}, {"notes", ""}}}})
                  .get<std::int32_t>();
  }
  // Reads the version by SQL, so it works whoever is signed in. A p of 0 means the fixture's
  // project.
  std::int32_t version(std::int32_t p = 0) {
    return std::stoi(sql("SELECT version FROM projects WHERE id = " + std::to_string(p ? p : project)));
  }
  // Amounts and percentages are text, as typed in a form, while payDays is a number. The id and
  // value are left out, which a save treats like null.
  Json input(const std::string& ref, const Json& changes = Json::object()) {
    Json in = {{"subcontractorId", pool_id}, {"ref", ref},          {"package", "Steel"},
               {"retentionPct", "10"},       {"retentionLimitPct", "5"}, {"advancePct", ""},
               {"recoveryPct", "0"},         {"vatPct", "15"},      {"payDays", 30},
               {"mosPct", "60"},             {"status", "active"}};
    for (const auto& [key, value] : changes.items()) in[key] = value;
    return in;
  }
  Reply save(const Json& in, std::optional<std::int32_t> v = std::nullopt, std::int32_t p = 0) {
    // Resolved first because the request needs the real project id, not the 0 that stands for the
    // default.
    p = p ? p : project;
    return call("save_subcontract", {{"projectId", p}, {"version", v ? *v : version(p)}, {"subcontract", in}});
  }
  std::int32_t save_id(const Json& in) {
    Reply r = save(in);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.value.get<std::int32_t>();
  }
  // The value is in cents and percentages are times 10,000, so 15 % reads 150000.
  std::string stored(std::int32_t id) {
    return sql("SELECT ref, value_c, retention_pct_s, retention_limit_pct_s, advance_pct_s, vat_pct_s, pay_days, "
               "mos_pct_s, status FROM subcontracts WHERE id = " + std::to_string(id));
  }
  std::int32_t project = 0;
  std::int32_t pool_id = 0;
};

TEST_F(SubcontractTest, DefaultsFollowTheProjectTermsAndCountDeletedSubcontracts) {
  // Subcontractor 0 means that none is chosen yet; a save with it is refused. A VAT of 0 in the
  // settings is a real rate and comes back as 0.
  Json expected = {{"id", nullptr},       {"subcontractorId", 0},     {"ref", "SC-001"},     {"package", ""},
                   {"value", nullptr},    {"retentionPct", "10"},     {"retentionLimitPct", "10"},
                   {"advancePct", "15"},  {"recoveryPct", "2.5"},     {"vatPct", "0"},       {"payDays", 60},
                   {"mosPct", "60"},      {"status", "active"}};
  sql("UPDATE project_settings SET recovery_pct_s = 25000, vat_pct_s = 0, pay_days = 121");
  EXPECT_EQ(ok("subcontract_defaults", {{"projectId", project}}), expected) << "pay days 121 proposes 60";
  save_id(input("A"));
  std::int32_t b = save_id(input("B"));
  save_id(input("C"));
  // Three were saved and one is now deleted. The proposal counts all three, giving SC-004;
  // counting live ones would give SC-003. The references A, B and C play no part.
  ok("delete_subcontract", {{"id", b}, {"version", version()}});
  EXPECT_EQ(ok("subcontract_defaults", {{"projectId", project}})["ref"], "SC-004");
  // 30 and 60 are proposed unchanged, while 61 already falls back to 60.
  for (auto [days, proposed] : {std::pair{30, 30}, {60, 60}, {61, 60}}) {
    sql("UPDATE project_settings SET pay_days = " + std::to_string(days) + ", retention_pct_s = 75000");
    Json d = ok("subcontract_defaults", {{"projectId", project}});
    EXPECT_EQ(d["payDays"], proposed) << days;
    EXPECT_EQ(d["retentionPct"], "7.5");
  }
}

TEST_F(SubcontractTest, SaveStoresTrimmedReferencesAndScaledTermsAndAuditsTheInput) {
  // The value has a thousands separator and half a cent: 1,234.565 is 123456.5 cents and is stored
  // as 123457. Likewise 12.34565 % becomes 123457, and a blank advance becomes 0.
  Json in = input("  SC-9 ", {{"value", "1,234.565"}, {"retentionPct", "12.34565"}, {"advancePct", " "}});
  std::int32_t v = version();
  std::int32_t id = save_id(in);
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(stored(id), "SC-9|123457|123457|50000|0|150000|30|600000|active");
  // The audit holds the text before trimming and rounding. The id, absent from the request, is
  // written as null.
  Json audited = {{"id", nullptr},          {"subcontractorId", pool_id}, {"ref", "  SC-9 "},
                  {"package", "Steel"},     {"value", "1,234.565"},       {"retentionPct", "12.34565"},
                  {"retentionLimitPct", "5"}, {"advancePct", " "},        {"recoveryPct", "0"},
                  {"vatPct", "15"},         {"payDays", 30},              {"mosPct", "60"},
                  {"status", "active"}};
  EXPECT_EQ(sql("SELECT action, project_id, after FROM audit_events WHERE entity = 'subcontract'"),
            "create|" + std::to_string(project) + "|" + audited.dump());
  // Null and blank both clear the value, whereas 0 is kept as an amount of its own. A negative
  // value is accepted.
  const std::pair<Json, std::string> values[] = {{nullptr, "NULL"}, {"   ", "NULL"}, {"0", "0"}, {"-5", "-500"}};
  for (const auto& [value, cents] : values) {
    // Each pass saves the row under the reference it already has, so a subcontract must not clash
    // with itself.
    EXPECT_EQ(save_id(input("SC-9", {{"id", id}, {"value", value}, {"status", "closed"}})), id);
    EXPECT_EQ(sql("SELECT COALESCE(value_c, 'NULL'), status FROM subcontracts WHERE id = " + std::to_string(id)),
              cents + "|closed");
  }
}

TEST_F(SubcontractTest, RefusesInvalidTermsInTheirOrderAndWritesNothing) {
  Json gone_pool = {{"name", "Gone"}, {"trade", ""}, {"contact", ""}, {"phone", ""}, {"email", ""},
                    {"crNo", ""},     {"vatNo", ""}, {"rating", 0},   {"notes", ""}};
  std::int32_t gone = ok("save_subcontractor", {{"subcontractor", gone_pool}}).get<std::int32_t>();
  ok("delete_subcontractor", {{"id", gone}});
  struct Case {
    Json changes;
    std::string message;
  };
  // Status must match exactly, including case and spaces. A retention of 100.00001 would round to
  // 100 at four decimals, so its refusal shows that the range is tested on the typed number. Rows
  // with two faults show the reference checked before the status and the subcontractor before the
  // value.
  const Case cases[] = {
      {{{"ref", " "}, {"status", "open"}}, "Subcontract reference is required."},
      {{{"status", "Active"}}, "Status is active or closed."},
      {{{"status", "active "}}, "Status is active or closed."},
      {{{"subcontractorId", gone}}, "Choose a subcontractor from the pool."},
      {{{"subcontractorId", 0}, {"value", "x"}}, "Choose a subcontractor from the pool."},
      {{{"value", "abc"}}, "Value must be a number."},
      {{{"retentionPct", "100.00001"}}, "Retention must be between 0 and 100 %."},
      {{{"retentionLimitPct", "-1"}}, "Retention limit must be between 0 and 100 %."},
      {{{"advancePct", "x"}}, "Advance must be a number."},
      {{{"recoveryPct", "101"}}, "Recovery must be between 0 and 100 %."},
      {{{"vatPct", "x"}}, "VAT must be a number."},
      {{{"mosPct", "x"}}, "Materials on site must be a number."},
  };
  std::int32_t v = version();
  for (const auto& k : cases) {
    Reply r = save(input("SC-1", k.changes), v - 1);  // a stale version loses to invalid input
    EXPECT_EQ(r.value, error_of("invalid", k.message)) << k.changes.dump();
  }
  // Exactly 100 is allowed. The version read before the loop still fits, because no refusal raised
  // it.
  EXPECT_EQ(save(input("SC-1", {{"retentionPct", "100"}}), v).status, Reply::Status::Ok);
  Json no_mos = input("SC-2");
  no_mos.erase("mosPct");
  EXPECT_NE(save(no_mos).status, Reply::Status::Ok);
  // The one row is the save at 100 %; the request without mosPct stored nothing.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM subcontracts"), "1");
}

TEST_F(SubcontractTest, VersionReferencesAndOwnershipAreGuarded) {
  std::int32_t a = save_id(input("SC-1"));
  std::int32_t b = save_id(input("SC-2"));
  std::int32_t v = version();
  Reply stale = save(input("SC-3", {{"id", 9999}}), v - 1);
  EXPECT_EQ(stale.value["kind"], "conflict") << "a stale version beats an unknown id";
  const Json used = error_of("invalid", "That subcontract reference is already used in this project.");
  // The reference is trimmed before the comparison, so added spaces do not get round the rule, and
  // it applies to updates as well as new entries.
  EXPECT_EQ(save(input(" SC-1 ", {{"id", b}})).value, used);
  EXPECT_EQ(save(input("SC-1")).value, used);
  EXPECT_EQ(version(), v);

  std::int32_t other = create_project("P2")["id"].get<std::int32_t>();
  std::int32_t other_v = version(other);
  // The id exists, but in the first project; under another project it is reported as not found and
  // that project's version stays put.
  EXPECT_EQ(save(input("SC-1", {{"id", a}}), std::nullopt, other).value, error_of("notFound", "Subcontract not found."));
  EXPECT_EQ(version(other), other_v);
  EXPECT_EQ(save(input("SC-1"), std::nullopt, other).status, Reply::Status::Ok) << "references are per project";

  sql("INSERT INTO sc_certificates (uuid, subcontract_id, no, cutoff, created_at, updated_at) VALUES ('c', " +
      std::to_string(a) + ", 1, '2026-01-31', 'x', 'x')");
  EXPECT_EQ(error("delete_subcontract", {{"id", a}, {"version", version()}}),
            error_of("invalid", "This subcontract has certificates. Close it instead of deleting it."));
  // Lines alone do not block a delete; b has one and no certificate.
  sql("INSERT INTO subcontract_lines (uuid, subcontract_id) VALUES ('l', " + std::to_string(b) + ")");
  EXPECT_EQ(ok("delete_subcontract", {{"id", b}, {"version", version()}}), nullptr);
  EXPECT_EQ(error("delete_subcontract", {{"id", b}, {"version", version()}}),
            error_of("notFound", "Subcontract not found."));
  EXPECT_EQ(save(input("SC-2")).status, Reply::Status::Ok) << "a deleted subcontract's reference is free";

  // This user has the subcon window but is no member of the project, and both the defaults and the
  // save are refused.
  std::int32_t outsider = add_user("qs", {"subcon"});
  sign_in(outsider);
  EXPECT_EQ(call("subcontract_defaults", {{"projectId", project}}).value["kind"], "forbidden");
  EXPECT_EQ(save(input("SC-5")).value["kind"], "forbidden");
}

}  // namespace
}  // namespace kv::testing
