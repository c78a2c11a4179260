// Subcontract lines through the dispatcher: linked lines completed from their
// BOQ item and split, free lines, the checks in their order, the assignment of
// chosen items, and deletes refused while a live certificate values the line.
#include <gtest/gtest.h>

#include "repo/subcontracts/lines.hpp"
#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Sets up one project with a BOQ item of 10 m3 at 25 and one subcontract. Quantities, rates and
// percentages are stored times 10,000, so 100000 in a column means 10.
class ScLineTest : public BoqTest {
 protected:
  static Json error_of(std::string_view kind, std::string_view message) {
    return Json{{"kind", kind}, {"message", message}};
  }
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "A1", .qty_s = 100000, .rate_s = 250000, .description = "Concrete"});
    sql("UPDATE boq_items SET unit = 'm3' WHERE id = " + std::to_string(item));
    sql("INSERT INTO subcontractors (uuid, name, created_at, updated_at) VALUES ('s', 'Steel', 'x', 'x')");
    sc = add_subcontract(project, "SC-001");
  }
  // The SELECT yields one row per subcontractor, so this relies on the pool holding exactly the
  // one that SetUp inserts.
  std::int32_t add_subcontract(std::int32_t p, const std::string& ref) {
    return id_of(sql(fmt::format(
        "INSERT INTO subcontracts (uuid, project_id, subcontractor_id, ref, created_at, updated_at) "
        "SELECT '{}', {}, id, '{}', 'x', 'x' FROM subcontractors RETURNING id", new_ulid(), p, ref)));
  }
  // Starts from the three text fields left blank; a test adds just the keys it is about, and a key
  // left out counts as not given.
  static Json line(const Json& changes) {
    Json l = {{"subItemCode", ""}, {"description", ""}, {"unit", ""}};
    for (const auto& [key, value] : changes.items()) l[key] = value;
    return l;
  }
  // Without v the current project version is read at the time of the call, so successive saves do
  // not conflict. An on of 0 stands for the fixture's subcontract.
  Reply save(const Json& l, std::optional<std::int32_t> v = std::nullopt, std::int32_t on = 0) {
    return call("save_sc_line", {{"subcontractId", on ? on : sc}, {"version", v ? *v : version(project)}, {"line", l}});
  }
  // A successful reply carries the line id, which goes straight into the query. The early return
  // keeps an error object out of the SQL; nulls show as a dash.
  std::string stored(const Reply& r) {
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    if (r.status != Reply::Status::Ok) return "";
    return sql("SELECT COALESCE(boq_item_id, '-'), description, unit, qty_s, rate_s, COALESCE(split_pct_s, '-'), "
               "COALESCE(split_qty_s, '-'), sort FROM subcontract_lines WHERE id = " + r.value.dump());
  }
  std::int32_t project = 0, bill = 0, item = 0, sc = 0;
};

TEST_F(ScLineTest, LinkedAndFreeLinesAreCompletedAndSplit) {
  std::string id = std::to_string(item);
  struct Case {
    Json line;
    std::string stored;
  };
  // The rows are saved in turn, which gives the sort numbers 1 to 6. Half of 10 is stored as
  // 50000. A split quantity of 12 may exceed the item's 10, and a typed quantity of 2 wins over a
  // split of -1, though the split is still stored. Blank text is filled from the item, typed text
  // is trimmed.
  const Case cases[] = {
      {line({{"boqItemId", item}}), id + "|Concrete|m3|100000|250000|-|-|1"},
      {line({{"boqItemId", item}, {"splitPct", "50"}, {"description", " Rebar "}}), id + "|Rebar|m3|50000|250000|500000|-|2"},
      {line({{"boqItemId", item}, {"splitPct", "100"}}), id + "|Concrete|m3|100000|250000|1000000|-|3"},
      {line({{"boqItemId", item}, {"splitQty", "12"}, {"rate", "20"}}), id + "|Concrete|m3|120000|200000|-|120000|4"},
      {line({{"boqItemId", item}, {"splitQty", "-1"}, {"qty", "2"}}), id + "|Concrete|m3|20000|250000|-|-10000|5"},
      {line({{"description", "Scaffold"}, {"unit", " nr "}}), "-|Scaffold|nr|0|0|-|-|6"},
  };
  for (const auto& k : cases) EXPECT_EQ(stored(save(k.line)), k.stored) << k.line.dump();

  std::int32_t tiny = add_item(project, bill, {.ref = "A2", .qty_s = 1, .description = "Tiny"});  // 0.0001
  EXPECT_EQ(stored(save(line({{"boqItemId", tiny}, {"splitPct", "50"}}))),
            std::to_string(tiny) + "|Tiny||1|0|500000|-|7") << "0.00005 rounds away from zero";
  // 33 % of 1234.5675 is 407.407275 and 2.5 % is 30.8641875; both are rounded to four decimals.
  const std::pair<std::int64_t, std::string> splits[] = {{330000, "407.4073"}, {25000, "30.8642"}};  // of 1234.5675
  for (const auto& [pct_s, qty] : splits) {
    EXPECT_EQ(decimal_text(default_line_qty(Decimal::from_s(12345675), Decimal::from_s(pct_s), std::nullopt)), qty);
  }
}

TEST_F(ScLineTest, RefusalsComeInTheirOrder) {
  std::int32_t other_project = add_project("P2");
  std::int32_t foreign = add_item(other_project, add_bill(other_project, "1"), {.ref = "X"});
  std::int32_t deleted = add_item(project, bill, {.ref = "D"});
  sql("UPDATE boq_items SET deleted_at = 'x' WHERE id = " + std::to_string(deleted));
  std::int32_t other_sc = add_subcontract(project, "SC-002");
  // This line sits in the same project but under another subcontract, so its id must not be
  // reachable through the fixture's one.
  std::int32_t foreign_line = save(line({{"description", "x"}}), std::nullopt, other_sc).value.get<std::int32_t>();
  // Read after the set-up, so the later comparison shows that none of the refusals moved the
  // version.
  std::int32_t v = version(project);
  struct Case {
    Json line;
    Json expected;
  };
  // Rows with two faults fix the order: split percentage before split quantity, the split range
  // before the item lookup, the lookup before the quantity, and the description of a free line
  // before its quantity. An item of another project gets the same answer as a deleted one. 1e15
  // times 10,000 is 1e19, above the 64-bit limit of about 9.22e18.
  const Case cases[] = {
      {line({{"splitPct", "abc"}, {"splitQty", "x"}}), error_of("invalid", "Split % must be a number.")},
      {line({{"splitQty", "x"}}), error_of("invalid", "Split quantity must be a number.")},
      {line({{"splitPct", "5"}, {"splitQty", "1"}, {"qty", "3"}}), error_of("invalid", "Split by % or by quantity, not both.")},
      {line({{"splitPct", "0"}}), error_of("invalid", "Split % must be above 0 and at most 100.")},
      {line({{"splitPct", "100.5"}, {"boqItemId", 9999}}), error_of("invalid", "Split % must be above 0 and at most 100.")},
      {line({{"boqItemId", foreign}, {"qty", "x"}}), error_of("notFound", "BOQ item not found.")},
      {line({{"boqItemId", deleted}}), error_of("notFound", "BOQ item not found.")},
      {line({{"boqItemId", item}, {"qty", "x"}}), error_of("invalid", "Quantity must be a number.")},
      {line({{"boqItemId", item}, {"rate", "x"}}), error_of("invalid", "Rate must be a number.")},
      {line({{"description", "   "}, {"qty", "x"}}), error_of("invalid", "Describe the line or link it to a BOQ item.")},
      {line({{"description", "d"}, {"qty", "1e15"}}), error_of("invalid", "value 1000000000000000 does not fit in a 64-bit scaled integer")},
      {line({{"id", foreign_line}, {"description", "d"}}), error_of("notFound", "Line not found.")},
  };
  for (const auto& k : cases) EXPECT_EQ(save(k.line).value, k.expected) << k.line.dump();
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(save(line({{"splitPct", "x"}}), v - 1).value["kind"], "conflict") << "the version comes first";
  // The line is empty as well, yet the missing subcontract is what gets reported.
  EXPECT_EQ(save(line({}), std::nullopt, 9999).value, error_of("notFound", "Subcontract not found."));
  // The set-up did save one line successfully, so the count of 0 also shows that saving a line
  // writes no event under this entity.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'subcontract'"), "0");
}

TEST_F(ScLineTest, AssignTakesNonSummaryItemsInOrderOrNothing) {
  std::int32_t heading = add_item(project, bill, {.ref = "H", .summary = true});
  std::int32_t second = add_item(project, bill, {.ref = "A3", .qty_s = 33330, .description = "Blocks"});
  // Reads the version afresh for each call, because an accepted assignment raises it, even one
  // that adds no lines.
  auto assign = [&](const Json& ids, const Json& pct) {
    return call("assign_sc_items", {{"subcontractId", sc}, {"version", version(project)}, {"itemIds", ids},
                                    {"splitPct", pct}, {"splitQty", nullptr}});
  };
  // The heading is skipped without an error and the repeated item gives two lines, hence 3.
  EXPECT_EQ(assign(Json::array({second, heading, item, item}), "50").value, 3);
  // Lines follow the order of the ids sent, not the order in which the items were created. Half of
  // 3.3330 is 1.6665, stored as 16665.
  EXPECT_EQ(sql("SELECT boq_item_id, description, qty_s, sort FROM subcontract_lines ORDER BY sort"),
            fmt::format("{}|Blocks|16665|1\n{}|Concrete|50000|2\n{}|Concrete|50000|3", second, item, item));
  std::int32_t v = version(project);
  // The first id is valid, but the unknown second one refuses the whole call, so no line for the
  // first may remain.
  EXPECT_EQ(assign(Json::array({item, 9999}), nullptr).value, error_of("notFound", "BOQ item not found."));
  EXPECT_EQ(version(project), v);
  // An assignment that adds nothing is still accepted: it raises the version and is audited with a
  // count of 0.
  EXPECT_EQ(assign(Json::array({heading}), nullptr).value, 0);
  EXPECT_EQ(version(project), v + 1);
  EXPECT_EQ(sql("SELECT action, after FROM audit_events WHERE entity = 'subcontract' ORDER BY id"),
            "assign_items|{\"items\":3}\nassign_items|{\"items\":0}");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM subcontract_lines"), "3");
}

TEST_F(ScLineTest, DeleteRefusedWhileALiveCertificateValuesTheLine) {
  std::int32_t a = save(line({{"description", "a"}})).value.get<std::int32_t>();
  std::int32_t b = save(line({{"description", "b"}})).value.get<std::int32_t>();
  std::int32_t c = save(line({{"description", "c"}})).value.get<std::int32_t>();
  // The last argument is spliced in as SQL text, so pass NULL for a live certificate or a quoted
  // value for a deleted one.
  auto cert = [&](int no, const std::string& deleted) {
    return id_of(sql(fmt::format("INSERT INTO sc_certificates (uuid, subcontract_id, no, cutoff, created_at, "
                                 "updated_at, deleted_at) VALUES ('{}', {}, {}, '2026-01-31', 'x', 'x', {}) RETURNING id",
                                 new_ulid(), sc, no, deleted)));
  };
  std::int32_t live = cert(1, "NULL");
  std::int32_t gone = cert(1, "'x'");
  // The live certificate holds a at 0 and b at 0.5; the deleted one holds c at 0.5. Just b is
  // therefore valued by a live certificate.
  sql(fmt::format("INSERT INTO sc_certificate_quantities VALUES ({0}, {1}, 0), ({0}, {2}, 5000), ({3}, {4}, 5000)",
                  live, a, b, gone, c));
  auto del = [&](std::int32_t id, std::int32_t v) { return call("delete_sc_line", {{"id", id}, {"version", v}}); };
  // The stale version is deliberate: the certified line is reported before the version is
  // compared.
  EXPECT_EQ(del(b, version(project) - 1).value,
            error_of("invalid", "This line has been certified. Set its quantity instead of deleting it."));
  // A quantity of 0 does not block the delete, so this call gets as far as the version check.
  EXPECT_EQ(del(a, version(project) - 1).value["kind"], "conflict");
  EXPECT_EQ(del(a, version(project)).value, nullptr);
  EXPECT_EQ(del(c, version(project)).value, nullptr) << "only a deleted certificate holds it";
  EXPECT_EQ(del(a, version(project)).value, error_of("notFound", "Line not found."));
  // Only b, with sort 2, is still live here, yet the new line gets 4 because a and c had used 1
  // and 3.
  EXPECT_EQ(stored(save(line({{"description", "d"}}))), "-|d||0|0|-|-|4") << "sort numbers are not reused";
  // Line b is still certified, but a deleted subcontract is reported ahead of that.
  sql("UPDATE subcontracts SET deleted_at = 'x'");
  EXPECT_EQ(del(b, version(project)).value, error_of("notFound", "Subcontract not found."));
}

}  // namespace
}  // namespace kv::testing
