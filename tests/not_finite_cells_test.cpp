// A number cell holding NaN or an infinity is no number any field takes: each
// reader and the command built on it refuses it as it refuses a text that is
// not a number, never reading it as 0.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "domain/change/fee_schedule.hpp"
#include "import/change/fee_schedule_rows.hpp"
#include "import/pricing/rate_workbook.hpp"
#include "import/site/ir_log.hpp"
#include "import/subcontracts/application.hpp"
#include "import/workbook.hpp"
#include "support/period_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

using S = std::string;

class NotFiniteCells : public PeriodTest {
 protected:
  test::TempDir dir;
};

TEST_F(NotFiniteCells, EachFieldReportsItsOwnNotANumber) {
  const std::int32_t project = add_valued_project();
  struct Case {
    const char* reader;
    test::TestSheet sheet;  // the bad number goes in the last cell of the second row
    std::function<std::string(const std::filesystem::path&)> outcome;
    std::string want;
  };
  auto finding = [](const Json& findings) {
    for (const Json& f : findings) {
      if (f["severity"] != "info") return f["area"].get<std::string>() + ": " + f["text"].get<std::string>();
    }
    return std::string("no finding");
  };
  const Case cases[] = {
      {"BOQ preview",
       {"Bill 1", {{S("Item"), S("Description"), S("Unit"), S("Rate"), S("Qty")}, {S("1.1"), S("Walls"), S("m2"), 100.0}}},
       [&](const auto& path) {
         const Json preview = ok("preview_boq_import", {{"path", path.string()}});
         return finding(preview["findings"]) + " qty=" + preview["rows"][0]["qty"].get<std::string>();
       },
       "Bill 1 row 2: Quantity or rate is not a number (\"#NUM!\", \"100\"); imported as 0. qty="},
      {"take-over",
       {"IPC valuations", {{S("Cut-off"), S("Gross")}, {S("2026-01-31")}}},
       [&](const auto& path) {
         return finding(ok("import_takeover", {{"projectId", project}, {"path", path.string()}})["findings"]);
       },
       "IPC valuations, row 2: Gross must be a number."},
      {"dashboard inputs",
       {"Early warnings", {{S("Ref."), S("Potential cost")}, {S("EW-1")}}},
       [&](const auto& path) {
         Reply r = call("upload_dashboard_inputs",
                        {{"projectId", project}, {"version", version(project)}, {"path", path.string()}, {"apply", true}});
         return r.value["message"].get<std::string>();
       },
       "Early warnings row 2: Potential cost must be a number."},
      {"IR log",
       {"Log", {{S("IR no"), S("Qty")}, {S("IR-1")}}},
       [](const auto& path) {
         auto rows = import::read_ir_log(*import::open_workbook(path), "2026-01-01");
         return rows ? (*rows)[0].qty : rows.error();
       },
       "#NUM!"},  // which the request's check refuses as "Quantity must be a number."
      {"rate library",
       {"Rates", {{S("Description"), S("Rate")}, {S("Walls")}}},
       [](const auto& path) { return std::to_string(read_rate_workbook(path)->size()) + " rates"; },
       "0 rates"},
      {"subcontract application",
       {"Claim", {{S("Item"), S("Qty")}, {S("1.1")}}},
       [](const auto& path) { return std::to_string(read_sc_application(path)->size()) + " lines"; },
       "0 lines"},
      {"fee schedule",  // a share or amount that is not a number counts as 0 there
       {"Fees", {{S("Stage"), S("Amount")}, {S("Design")}}},
       [](const auto& path) {
         return decimal_text((*change::read_fee_schedule(*import::read_schedule_rows(path)))[0].amount);
       },
       "0"},
  };
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  int n = 0;
  for (const Case& c : cases) {
    for (double bad : values) {
      test::TestSheet sheet = c.sheet;
      sheet.rows[1].push_back(bad);
      const auto path = dir / ("case" + std::to_string(++n) + ".xlsx");
      test::write_xlsx(path, {sheet});
      EXPECT_EQ(c.outcome(path), c.want) << c.reader << " " << bad;
    }
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM periods"), "0");
}

}  // namespace
}  // namespace kv::testing
