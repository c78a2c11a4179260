// Quote packages through the dispatcher: the comparison view and list, the
// writes of packages, lines, suppliers and prices with their refusals, and
// adopting a supplier's rates into the BOQ.
#include <fmt/format.h>

#include "support/boq_fixture.hpp"

namespace kv::testing {
namespace {

// Exercises quotation packages through the dispatcher, from filling a package to carrying a
// supplier's rates into the BOQ. SetUp gives one project a bill with three unpriced items, and
// example() builds a package on them whose totals can be checked by hand. The helpers chain: a
// package comes first, then lines and suppliers, then prices that need the ids of both, and
// adoption reads those prices. Writes raise the project's version, so the helpers fetch it anew
// for each call. Refusals are checked by comparing text snapshots of the tables before and after.
class QuotesTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    bill = add_bill(project, "1");
    // Quantities are stored times 10,000, so 33330 is 3.333. That fraction makes the amounts of
    // this line need rounding to cents.
    items = {add_item(project, bill, {.ref = "1.1", .qty_s = 100000, .sort = 1, .description = "Tiles"}),
             add_item(project, bill, {.ref = "1.2", .qty_s = 33330, .sort = 2, .description = "Grout"}),
             add_item(project, bill, {.ref = "1.3", .qty_s = 20000, .sort = 3, .description = "Trim"})};
  }

  std::int32_t v() { return version(project); }

  // Zero means the main project. The version is taken from the same project as the package, which
  // the other helpers do not do: they send the main project's.
  std::int32_t new_package(const std::string& name = "Tiling", std::int32_t in_project = 0) {
    const std::int32_t p = in_project ? in_project : project;
    return ok("save_quote_package",
              {{"projectId", p}, {"version", version(p)}, {"input", {{"name", name}, {"notes", ""}, {"status", "open"}}}})
        .get<std::int32_t>();
  }
  std::int32_t add_items(std::int32_t package, const Json& ids) {
    // The reply is the number of lines added, which can be lower than the number of ids sent.
    return ok("add_quote_items", {{"packageId", package}, {"version", v()}, {"itemIds", ids}}).get<std::int32_t>();
  }
  std::int32_t add_supplier(std::int32_t package, const std::string& name, const std::string& discount = "0") {
    return ok("save_quote_supplier",
              {{"packageId", package},
               {"version", v()},
               {"supplier", {{"name", name}, {"discountPct", discount}, {"notes", ""}}}})
        .get<std::int32_t>();
  }
  void prices(std::int32_t package, const Json& edits) {
    ok("set_quote_prices", {{"packageId", package}, {"version", v()}, {"edits", edits}});
  }
  Json package(std::int32_t id) { return ok("get_quote_package", {{"id", id}}); }
  // Ids come in the order of the view, so tests can address a line by its position. Deleted lines
  // are absent and later ones move up.
  std::vector<std::int32_t> line_ids(std::int32_t id) {
    std::vector<std::int32_t> out;
    const Json view = package(id);
    for (const Json& line : view["lines"]) out.push_back(line["id"].get<std::int32_t>());
    return out;
  }
  // Returns the reply's value without checking the status: the count of adopted lines on success,
  // an error object on refusal, which then fails a comparison with a number.
  Json adopt(std::int32_t package, std::int32_t supplier, const std::string& markup) {
    return call("adopt_quotes", {{"packageId", package}, {"version", v()}, {"supplierId", supplier},
                                 {"markupPct", markup}})
        .value;
  }
  std::string rates_of_items() {
    // The inner query fixes the order before group_concat joins the rates, giving one scaled rate
    // per item by id. Deleted items are included.
    return sql(fmt::format("SELECT group_concat(rate_s, ',') FROM (SELECT rate_s FROM boq_items WHERE project_id = {} "
                           "ORDER BY id)",
                           project));
  }
  // Everything the quotation commands write, to see that a refusal changed nothing.
  std::string quote_tables() {
    // IFNULL keeps rows with empty columns in the text, since joining with NULL would make
    // group_concat drop them. No project or deletion filter applies, so changes to other packages
    // show as well.
    return sql("SELECT (SELECT group_concat(id || name || status || IFNULL(recommended, '-') || IFNULL(deleted_at, '-')) "
               "FROM quote_packages), (SELECT group_concat(id || name || discount_pct_s || sort || "
               "IFNULL(deleted_at, '-')) FROM quote_suppliers), (SELECT group_concat(id || description || unit || qty_s "
               "|| sort || IFNULL(deleted_at, '-')) FROM quote_lines), (SELECT group_concat(line_id || ':' || "
               "supplier_id || '=' || IFNULL(rate_s, 'NULL')) FROM quote_prices)");
  }

  // The package of the worked example: suppliers A, B (10 % off), C.
  struct Example {
    std::int32_t id = 0;
    std::int32_t a = 0, b = 0, c = 0;
    std::vector<std::int32_t> lines;
  };
  Example example() {
    Example e;
    e.id = new_package();
    EXPECT_EQ(add_items(e.id, {items[0], items[1], items[2]}), 3);
    e.a = add_supplier(e.id, "A");
    e.b = add_supplier(e.id, "B", "10");
    e.c = add_supplier(e.id, "C");
    e.lines = line_ids(e.id);
    prices(e.id, {{{"lineId", e.lines[0]}, {"supplierId", e.a}, {"rate", "5"}},
                  {{"lineId", e.lines[0]}, {"supplierId", e.b}, {"rate", "4.5"}},
                  {{"lineId", e.lines[1]}, {"supplierId", e.b}, {"rate", "2.5"}},
                  {{"lineId", e.lines[1]}, {"supplierId", e.c}, {"rate", "2.6"}}});
    return e;
  }

  std::int32_t project = 0;
  std::int32_t bill = 0;
  std::vector<std::int32_t> items;
};

TEST_F(QuotesTest, WorkedExampleThroughTheCommands) {
  const Example e = example();
  const Json view = package(e.id);
  std::vector<std::string> totals;
  for (const Json& s : view["suppliers"]) {
    totals.push_back(fmt::format("{} {} {} {} {} {}", s["input"]["name"].get<std::string>(),
                                 s["quoted"].get<std::string>(), s["plugged"].get<std::string>(),
                                 s["normalised"].get<std::string>(), s["plugs"].get<int>(), s["lowest"].get<bool>()));
  }
  EXPECT_EQ(totals, (std::vector<std::string>{"A 50.00 8.67 58.67 1 false", "B 53.33 0.00 48.00 0 true",
                                              "C 8.67 50.00 58.67 1 false"}));
  // The value is a position in the supplier list, not a supplier id: 1 is B. The rates of a line
  // use the same positions, with null for a missing price.
  EXPECT_EQ(view["lines"][0]["lowest"], 1);
  EXPECT_EQ(view["lines"][1]["lowest"], 1);
  EXPECT_TRUE(view["lines"][2]["lowest"].is_null());
  EXPECT_EQ(view["lines"][1]["qty"], "3.333");
  EXPECT_EQ(view["lines"][1]["itemRef"], "1.2");
  EXPECT_EQ(view["lines"][1]["boqRate"], "0");
  EXPECT_EQ(view["lines"][0]["rates"], Json::parse(R"(["5", "4.5", null])"));
  EXPECT_EQ(view["suppliers"][1]["input"]["discountPct"], "10");

  const Json list = ok("list_quote_packages", {{"projectId", project}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["lowest"], "B");
  // The list ranks by the normalised total, after plugs and discount, and not by the quoted sum.
  EXPECT_EQ(list[0]["lowestTotal"], "48.00");
  EXPECT_EQ(list[0]["suppliers"], 3);
  EXPECT_EQ(list[0]["lines"], 3);
  EXPECT_TRUE(list[0]["recommended"].is_null());
}

TEST_F(QuotesTest, ListByNameInByteOrderWithoutDeletedPackages) {
  // In byte order "B" (0x42) comes before "a" (0x61); ignoring case would turn the two around. The
  // deleted name would have come first.
  new_package("a");
  new_package("B");
  const std::int32_t gone = new_package("0 gone");
  ok("delete_quote_package", {{"id", gone}, {"version", v()}});
  const Json list = ok("list_quote_packages", {{"projectId", project}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "B");
  EXPECT_EQ(list[1]["name"], "a");
  EXPECT_EQ(error("get_quote_package", {{"id", gone}})["message"], "Package not found.");
}

TEST_F(QuotesTest, WritesKeepTheirTextsSortsAndScaledValues) {
  // A recommendation sent with a new package is dropped and stored as NULL, not refused: the
  // package has no suppliers yet. The name is trimmed, while the notes keep their spaces.
  const std::int32_t pkg = ok("save_quote_package", {{"projectId", project},
                                                     {"version", v()},
                                                     {"input", {{"name", "  Tiling  "}, {"notes", " n "},
                                                                {"status", "awarded"}, {"recommended", 99}}}})
                               .get<std::int32_t>();
  EXPECT_EQ(sql(fmt::format("SELECT name || '|' || notes || '|' || status || '|' || IFNULL(recommended, 'NULL') "
                            "FROM quote_packages WHERE id = {}", pkg)),
            "Tiling| n |awarded|NULL");

  // BOQ items: a summary, a deleted one, no item, another project's, a leaf twice.
  const std::int32_t summary = add_item(project, bill, {.ref = "2", .sort = 4, .summary = true});
  const std::int32_t deleted = add_item(project, bill, {.ref = "3", .sort = 5});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", deleted));
  const std::int32_t other = add_project("P2");
  const std::int32_t foreign = add_item(other, add_bill(other, "1"), {.ref = "9"});
  const std::int32_t before = v();
  // Unsuitable ids are skipped without an error, so two lines remain, both from the repeated leaf
  // item. An item may be in a package more than once.
  EXPECT_EQ(add_items(pkg, {summary, deleted, 99999, foreign, items[0], items[0]}), 2);
  EXPECT_EQ(add_items(pkg, Json::array()), 0);
  // The call with no ids added nothing but still raised the version, hence two steps for two
  // calls.
  EXPECT_EQ(v(), before + 2);
  const std::vector<std::int32_t> lines = line_ids(pkg);
  // The deleted line had sort 2. The next one must get 3, so numbering goes on from the highest
  // sort ever used, deleted lines included.
  ok("delete_quote_line", {{"id", lines[1]}, {"version", v()}});
  EXPECT_EQ(add_items(pkg, {items[1]}), 1);

  auto free_line = [&](const std::string& qty) {
    return ok("save_quote_line", {{"packageId", pkg},
                                  {"version", v()},
                                  {"line", {{"description", " Extra "}, {"unit", " m "}, {"qty", qty}, {"rates", Json::array()}}}})
        .get<std::int32_t>();
  };
  // A blank quantity becomes 0. At four decimals 0.00005 is half a unit and rounds away from zero,
  // to 1, and its negative to -1. Negative quantities are accepted.
  const std::int32_t blank = free_line("");
  const std::int32_t up = free_line("0.00005");
  const std::int32_t down = free_line("-0.00005");
  const std::int32_t neg = free_line("-2");
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(IFNULL(item_id, 'free') || ':' || sort, ' ') FROM quote_lines "
                            "WHERE package_id = {}", pkg)),
            fmt::format("{0}:1 {0}:2 {1}:3 free:4 free:5 free:6 free:7", items[0], items[1]));
  // The description is trimmed but the unit keeps its spaces.
  EXPECT_EQ(sql(fmt::format("SELECT group_concat(description || '/' || unit || '/' || qty_s, ',') FROM quote_lines "
                            "WHERE id IN ({}, {}, {}, {})", blank, up, down, neg)),
            "Extra/ m /0,Extra/ m /1,Extra/ m /-1,Extra/ m /-20000");
  // Editing a line copied from the BOQ keeps its link.
  ok("save_quote_line", {{"packageId", pkg}, {"version", v()},
                         {"line", {{"id", lines[0]}, {"description", "Tiles v2"}, {"unit", "m2"}, {"qty", "3"},
                                   {"rates", {nullptr, "1"}}, {"lowest", 0}, {"boqRate", "0"}}}});
  // The three columns run together without separators: item id, then "Tiles v2", then 30000 for a
  // quantity of 3. The rates sent with the line store no prices, as the price rows read further
  // down show.
  EXPECT_EQ(sql(fmt::format("SELECT item_id || description || qty_s FROM quote_lines WHERE id = {}", lines[0])),
            fmt::format("{}Tiles v230000", items[0]));

  // Suppliers: sorts count deleted ones; names trimmed, notes kept.
  const std::int32_t a = ok("save_quote_supplier", {{"packageId", pkg}, {"version", v()},
                                                    {"supplier", {{"name", " A "}, {"discountPct", ""}, {"notes", " q "}}}})
                             .get<std::int32_t>();
  ok("delete_quote_supplier", {{"id", a}, {"version", v()}});
  // 1000 is the highest discount accepted, stored as 10000000; the refusal cases try just above
  // it. A blank discount, as sent for A, is 0.
  const std::int32_t b = add_supplier(pkg, "B", "1000");
  const std::int32_t c = add_supplier(pkg, "C", "2.5");
  EXPECT_EQ(sql("SELECT group_concat(name || '|' || notes || '|' || discount_pct_s || '|' || sort, ',') FROM "
                "quote_suppliers"),
            "A| q |0|1,B||10000000|2,C||25000|3");

  // Prices: rounding, commas, blanks, the later edit of a cell.
  const std::vector<std::int32_t> live = line_ids(pkg);
  // Seven line rows were created and one was deleted.
  ASSERT_EQ(live.size(), 6u);
  prices(pkg, {{{"lineId", live[0]}, {"supplierId", b}, {"rate", "12.34565"}},
               {{"lineId", live[0]}, {"supplierId", c}, {"rate", "1,200"}},
               {{"lineId", live[2]}, {"supplierId", b}, {"rate", " "}},
               {{"lineId", live[2]}, {"supplierId", c}, {"rate", "7"}},
               {{"lineId", live[2]}, {"supplierId", c}, {"rate", nullptr}},
               {{"lineId", live[1]}, {"supplierId", b}, {"rate", "-0"}}});
  // 12.34565 is 123456.5 units and rounds to 123457; the comma in "1,200" is a thousands
  // separator. Blank and null clear a price but leave a row holding NULL, and the null sent after
  // 7 for the same cell wins. "-0" is a real price of zero, not a blank.
  EXPECT_EQ(sql("SELECT group_concat(IFNULL(rate_s, 'NULL'), ',') FROM (SELECT rate_s FROM quote_prices "
                "ORDER BY line_id, supplier_id)"),
            "123457,12000000,0,NULL,NULL");
  const std::int32_t bumped = v();
  // A call without edits still counts as a write and raises the version.
  prices(pkg, Json::array());
  EXPECT_EQ(v(), bumped + 1);

  // The recommendation: saved, then cleared by deleting that supplier only.
  auto recommend = [&](const Json& id) {
    ok("save_quote_package", {{"projectId", project}, {"version", v()},
                              {"input", {{"id", pkg}, {"name", "Tiling"}, {"notes", ""}, {"status", "open"},
                                         {"recommended", id}}}});
  };
  recommend(b);
  // Deleting a supplier other than the recommended one must leave the recommendation alone.
  ok("delete_quote_supplier", {{"id", c}, {"version", v()}});
  EXPECT_EQ(package(pkg)["package"]["recommended"], b);
  ok("delete_quote_supplier", {{"id", b}, {"version", v()}});
  EXPECT_TRUE(package(pkg)["package"]["recommended"].is_null());
}

TEST_F(QuotesTest, RefusalsComeInTheirOrderAndChangeNothing) {
  const Example e = example();
  const std::int32_t other_project = add_project("P2");
  const std::int32_t foreign = new_package("Other", other_project);
  // Sent directly and not through add_supplier, since that helper would send the main project's
  // version for a package of the other one.
  const std::int32_t foreign_supplier =
      ok("save_quote_supplier", {{"packageId", foreign}, {"version", version(other_project)},
                                 {"supplier", {{"name", "X"}, {"discountPct", "0"}, {"notes", ""}}}})
          .get<std::int32_t>();
  ok("add_quote_items", {{"packageId", foreign}, {"version", version(other_project)},
                         {"itemIds", {add_item(other_project, add_bill(other_project, "1"), {.ref = "1"})}}});
  const std::int32_t foreign_line = std::stoi(sql(fmt::format("SELECT id FROM quote_lines WHERE package_id = {}", foreign)));
  // The supplier and the line added to this package are not deleted themselves, just their package
  // is. Commands addressed by their ids must therefore look at the package too.
  const std::int32_t dead = new_package("Dead");
  const std::int32_t dead_supplier = add_supplier(dead, "Z");
  ok("add_quote_items", {{"packageId", dead}, {"version", v()}, {"itemIds", {items[0]}}});
  const std::int32_t dead_line = std::stoi(sql(fmt::format("SELECT id FROM quote_lines WHERE package_id = {}", dead)));
  ok("delete_quote_package", {{"id", dead}, {"version", v()}});
  const std::int32_t gone_supplier = add_supplier(e.id, "Gone");
  ok("delete_quote_supplier", {{"id", gone_supplier}, {"version", v()}});

  // Starts from input that would be accepted, so the fields a case overrides are the reason for
  // its refusal.
  auto pkg_input = [&](Json fields) {
    Json input = {{"name", "Tiling"}, {"notes", ""}, {"status", "open"}};
    input.update(fields);
    return input;
  };
  // A null id asks for a new supplier; a case passes an id to aim at an existing one. The line
  // helper works alike.
  auto supplier = [](const std::string& name, const std::string& discount, Json id = nullptr) {
    return Json{{"id", id}, {"name", name}, {"discountPct", discount}, {"notes", ""}};
  };
  auto line = [](const std::string& description, const std::string& qty, Json id = nullptr) {
    return Json{{"id", id}, {"description", description}, {"unit", ""}, {"qty", qty}, {"rates", Json::array()}};
  };
  auto cell = [](std::int32_t l, std::int32_t s, Json rate) {
    return Json{{"lineId", l}, {"supplierId", s}, {"rate", rate}};
  };
  struct Case {
    const char* command;
    Json args;
    // Where the expected kind is "conflict", the old version is itself the reason for the refusal.
    bool stale;  // sent with an old version: the check must come before the version's
    const char* kind;
    std::string message;
  };
  // Some values sit on a limit. 1e15 times 10,000 is 10^19, above the 64-bit maximum of about 9.2
  // x 10^18. A discount of -0.00001 would round to 0 yet is refused, so the sign is tested before
  // rounding. A markup of 1e26 % makes 4.5 x (1 + 10^24), too large to store. Price edits that put
  // a good cell before a bad one show that the good one is not kept.
  const std::vector<Case> cases = {
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"name", "  "}})}}, true, "invalid",
       "Name the package."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"status", "Open"}})}}, true, "invalid",
       "Choose a status."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"status", " open"}})}}, false, "invalid",
       "Choose a status."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"id", foreign}})}}, false, "notFound",
       "Package not found."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"id", dead}})}}, false, "notFound",
       "Package not found."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"id", e.id}, {"recommended", foreign_supplier}})}},
       false, "notFound", "Supplier not found."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"id", e.id}, {"recommended", gone_supplier}})}},
       false, "notFound", "Supplier not found."},
      {"save_quote_package", {{"projectId", project}, {"input", pkg_input({{"id", e.id}})}}, true, "conflict",
       "Someone saved a newer copy of this project."},
      {"delete_quote_package", {{"id", dead}}, true, "notFound", "Package not found."},
      {"add_quote_items", {{"packageId", dead}, {"itemIds", {items[0]}}}, true, "notFound", "Package not found."},
      {"add_quote_items", {{"packageId", e.id}, {"itemIds", {items[0]}}}, true, "conflict",
       "Someone saved a newer copy of this project."},
      {"save_quote_line", {{"packageId", e.id}, {"line", line(" ", "1")}}, true, "invalid", "Describe the line."},
      {"save_quote_line", {{"packageId", e.id}, {"line", line("L", "abc")}}, true, "invalid",
       "Quantity must be a number."},
      {"save_quote_line", {{"packageId", e.id}, {"line", line("L", "1e15")}}, true, "invalid",
       "value 1000000000000000 does not fit in a 64-bit scaled integer"},
      {"save_quote_line", {{"packageId", e.id}, {"line", line("L", "1", foreign_line)}}, false, "notFound",
       "Line not found."},
      {"save_quote_line", {{"packageId", dead}, {"line", line("L", "1")}}, false, "notFound", "Package not found."},
      {"delete_quote_line", {{"id", 99999}}, false, "notFound", "Line not found."},
      {"delete_quote_line", {{"id", dead_line}}, true, "notFound", "Package not found."},
      {"save_quote_supplier", {{"packageId", e.id}, {"supplier", supplier(" ", "0")}}, true, "invalid",
       "Name the supplier."},
      {"save_quote_supplier", {{"packageId", e.id}, {"supplier", supplier("S", "x")}}, true, "invalid",
       "Discount must be a number."},
      {"save_quote_supplier", {{"packageId", e.id}, {"supplier", supplier("S", "1000.0001")}}, true, "invalid",
       "Discount must be a percentage."},
      {"save_quote_supplier", {{"packageId", e.id}, {"supplier", supplier("S", "-0.00001")}}, true, "invalid",
       "Discount must be a percentage."},
      {"save_quote_supplier", {{"packageId", e.id}, {"supplier", supplier("S", "0", foreign_supplier)}}, false,
       "notFound", "Supplier not found."},
      {"save_quote_supplier", {{"packageId", dead}, {"supplier", supplier("S", "0")}}, false, "notFound",
       "Package not found."},
      {"delete_quote_supplier", {{"id", gone_supplier}}, false, "notFound", "Supplier not found."},
      {"delete_quote_supplier", {{"id", dead_supplier}}, true, "notFound", "Package not found."},
      {"set_quote_prices", {{"packageId", e.id}, {"edits", {cell(e.lines[0], e.a, "9"), cell(e.lines[0], foreign_supplier, "1")}}},
       false, "notFound", "Line or supplier not found."},
      {"set_quote_prices", {{"packageId", e.id}, {"edits", {cell(foreign_line, e.a, "1")}}}, false, "notFound",
       "Line or supplier not found."},
      {"set_quote_prices", {{"packageId", e.id}, {"edits", {cell(e.lines[0], e.a, "9"), cell(e.lines[1], e.a, "x")}}},
       false, "invalid", "Rate must be a number."},
      {"set_quote_prices", {{"packageId", e.id}, {"edits", {cell(e.lines[0], e.a, "1e15")}}}, false, "invalid",
       "value 1000000000000000 does not fit in a 64-bit scaled integer"},
      {"set_quote_prices", {{"packageId", e.id}, {"edits", Json::array()}}, true, "conflict",
       "Someone saved a newer copy of this project."},
      {"adopt_quotes", {{"packageId", e.id}, {"supplierId", gone_supplier}, {"markupPct", "0"}}, false, "notFound",
       "Supplier not found."},
      {"adopt_quotes", {{"packageId", e.id}, {"supplierId", foreign_supplier}, {"markupPct", "0"}}, false, "notFound",
       "Supplier not found."},
      {"adopt_quotes", {{"packageId", e.id}, {"supplierId", e.b}, {"markupPct", "ten"}}, false, "invalid",
       "Markup must be a number."},
      {"adopt_quotes", {{"packageId", e.id}, {"supplierId", e.b}, {"markupPct", "0"}}, true, "conflict",
       "Someone saved a newer copy of this project."},
      {"adopt_quotes", {{"packageId", dead}, {"supplierId", dead_supplier}, {"markupPct", "0"}}, false, "notFound",
       "Package not found."},
      {"adopt_quotes", {{"packageId", e.id}, {"supplierId", e.b}, {"markupPct", "1e26"}}, false, "invalid",
       "value 4500000000000000000000004.5 does not fit in a 64-bit scaled integer"},
  };
  // Taken after the setup writes, so any difference at the end comes from the refused commands.
  const std::string tables = quote_tables();
  const std::string rates = rates_of_items();
  const std::string audits = sql("SELECT COUNT(*) FROM audit_events");
  for (const Case& c : cases) {
    const std::int32_t before = v();
    Json args = c.args;
    // The version is added here because each case needs the one current at its turn, or that minus
    // one to be stale.
    args["version"] = c.stale ? before - 1 : before;
    const Json err = error(c.command, args);
    EXPECT_EQ(err["kind"], c.kind) << c.command << " " << c.message;
    EXPECT_EQ(err["message"], c.message) << c.command;
    // Checked inside the loop so that a failure names the command that raised the version.
    EXPECT_EQ(v(), before) << c.command << " " << c.message;
  }
  EXPECT_EQ(quote_tables(), tables);
  EXPECT_EQ(rates_of_items(), rates);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), audits);
}

TEST_F(QuotesTest, AccessIsCheckedOnThePackagesProjectAfterItIsFound) {
  const Example e = example();
  sql("INSERT INTO roles (key, name, is_system) VALUES ('quote_reader', 'Quote reader', 0)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'quotations', 'read' FROM roles "
      "WHERE key = 'quote_reader'");
  const std::int32_t reader = add_user("reader", {"quote_reader"});
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, reader));
  // The outsider holds a working role but is no member of the project, while the reader is a
  // member whose role grants reading alone. The two must get different refusals.
  const std::int32_t outsider = add_user("outsider", {"estimator"});

  sign_in(reader);
  EXPECT_EQ(package(e.id)["suppliers"].size(), 3u);
  EXPECT_EQ(ok("list_quote_packages", {{"projectId", project}}).size(), 1u);
  const std::int32_t before = v();
  // Even a call with no edits needs write access.
  EXPECT_EQ(error("set_quote_prices", {{"packageId", e.id}, {"version", before}, {"edits", Json::array()}})["message"],
            "You do not have permission to do this.");
  // The reader may not delete packages, yet hears that this one does not exist: the project to
  // check access on is known only once the package is found.
  EXPECT_EQ(error("delete_quote_package", {{"id", 99999}, {"version", before}})["message"], "Package not found.");

  sign_in(outsider);
  // Covers access reached from a package id, a project id and a line id; the last has to go
  // through the line's package to its project.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"get_quote_package", {{"id", e.id}}},
           {"list_quote_packages", {{"projectId", project}}},
           {"save_quote_supplier", {{"packageId", e.id}, {"version", before},
                                    {"supplier", {{"name", "S"}, {"discountPct", "0"}, {"notes", ""}}}}},
           {"delete_quote_line", {{"id", e.lines[0]}, {"version", before}}},
       }) {
    EXPECT_EQ(error(command, args)["message"], "You are not a member of this project.") << command;
  }
  EXPECT_EQ(v(), before);
}

TEST_F(QuotesTest, AdoptionWritesMarkedUpRatesAsOneUndoableBoqEdit) {
  const Example e = example();
  // A second line on item 1 after the first, and a free line, both priced by B.
  ok("add_quote_items", {{"packageId", e.id}, {"version", v()}, {"itemIds", {items[0]}}});
  ok("save_quote_line", {{"packageId", e.id}, {"version", v()},
                         {"line", {{"description", "Free"}, {"unit", ""}, {"qty", "1"}, {"rates", Json::array()}}}});
  // Read again because the package now has five lines: the three of the example, the second one on
  // item 1, and the free one.
  const std::vector<std::int32_t> lines = line_ids(e.id);
  prices(e.id, {{{"lineId", lines[3]}, {"supplierId", e.b}, {"rate", "33.3333"}},
                {{"lineId", lines[4]}, {"supplierId", e.b}, {"rate", "9"}}});
  const std::string untouched = rates_of_items();

  const std::int32_t before = v();
  // The count is of lines written, so item 1 counts twice. The free line has a price but no BOQ
  // item to receive it and is left out.
  EXPECT_EQ(adopt(e.id, e.b, "12.5"), 3);
  EXPECT_EQ(v(), before + 1);
  // Item 1 ends at the later line's rate; item 3, unpriced by B, keeps its rate.
  EXPECT_EQ(rates_of_items(), "375000,28125,0");
  // Newest first: the BOQ edit is recorded before the adoption entry.
  EXPECT_EQ(sql("SELECT group_concat(entity, ' ') FROM (SELECT entity FROM audit_events ORDER BY id DESC LIMIT 2)"),
            "quote_package boq");
  EXPECT_EQ(sql("SELECT entity || '|' || entity_id || '|' || action || '|' || IFNULL(before, 'NULL') || '|' || after "
                "FROM audit_events WHERE entity = 'quote_package'"),
            fmt::format("quote_package|{}|adopt|NULL|{{\"items\":3,\"supplier\":{}}}", e.id, e.b));
  EXPECT_EQ(view(project)["items"][0]["rate"], "37.5");
  // A single undo must bring back the rates of all items, including the one that was written
  // twice.
  undo(project);
  EXPECT_EQ(rates_of_items(), untouched);

  // A markup of -100 % multiplies by zero, which is accepted and still writes the three lines.
  EXPECT_EQ(adopt(e.id, e.b, "-100"), 3);
  EXPECT_EQ(rates_of_items(), "0,0,0");
  // A blank markup means 0 %, so A's rate of 5 goes in unchanged as 50000. A priced one line, so
  // the other items keep what they had.
  EXPECT_EQ(adopt(e.id, e.a, ""), 1);
  EXPECT_EQ(rates_of_items(), "50000,0,0");
}

TEST_F(QuotesTest, AdoptionWithNothingToAdoptOrADeletedItem) {
  const Example e = example();
  // This supplier has no prices, so there is nothing to write to the BOQ.
  const std::int32_t idle = add_supplier(e.id, "Idle");
  const std::int32_t before = v();
  // Nothing to adopt: no version check, no bump, the audit row all the same.
  EXPECT_EQ(call("adopt_quotes", {{"packageId", e.id}, {"version", before - 5}, {"supplierId", idle},
                                  {"markupPct", "10"}})
                .value,
            0);
  EXPECT_EQ(v(), before);
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'quote_package'"),
            fmt::format("{{\"items\":0,\"supplier\":{}}}", idle));

  // Deleted directly in the table, which leaves the quote line still pointing at the item.
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", items[1]));
  EXPECT_EQ(package(e.id)["lines"][1]["itemRef"], "1.2");  // the join ignores the deletion
  const std::string rates = rates_of_items();
  const Json err = error("adopt_quotes", {{"packageId", e.id}, {"version", v()}, {"supplierId", e.b}, {"markupPct", "0"}});
  EXPECT_EQ(err["message"], "BOQ item not found.");
  EXPECT_EQ(rates_of_items(), rates);
  EXPECT_EQ(v(), before);
  // The one row is from the idle supplier above; the refused adoption adds none.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity = 'quote_package'"), "1");
}

}  // namespace
}  // namespace kv::testing
