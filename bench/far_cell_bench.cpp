// Every workbook reader over the far-cell workbook (a header and a data row
// near A1 and one cell at XFD1048576 on each sheet, about 6 KB, so that the
// used range is the whole grid): the take-over import through the dispatcher
// as the shells call it, then each reader an import command uses, on its own;
// then the old binary format's reader over the committed xls fixture with one
// cell moved to IV65536, the last cell of its grid. Each runs `runs` times;
// the median is printed in milliseconds.
//   bench_far_cell_bench [runs=3]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ai/document_text.hpp"
#include "base/clock.hpp"
#include "import/boq/file.hpp"
#include "import/boq/update_rows.hpp"
#include "import/boq/workbook_reader.hpp"
#include "import/change/fee_schedule_rows.hpp"
#include "import/dashboard/inputs_sheets.hpp"
#include "import/pricing/rate_workbook.hpp"
#include "import/site/ir_log.hpp"
#include "import/subcontracts/application.hpp"
#include "import/workbook.hpp"
#include "import/workbook_check.hpp"

#include "../tests/support/far_cell_files.hpp"
#include "../tests/support/reader_fuzz.hpp"
#include "bench_support.hpp"

namespace fs = std::filesystem;
using kv::bench::Clock;
using kv::bench::median;
using kv::bench::ms_since;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kv::bench::runs(3);
  const fs::path folder = kv::bench::temp_folder("korvata-far-cell");
  const fs::path book = folder / "far.xlsx";
  const fs::path old_book = folder / "far.xls";
  const fs::path fixture = fs::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "boq_sample.xls";
  const std::string old_bytes = kv::test::far_cell_xls(kv::fuzz::read_bytes(fixture));
  if (!kv::test::write_far_cell_xlsx(book) || old_bytes.empty()) {
    std::fprintf(stderr, "cannot write the far-cell workbooks\n");
    return 1;
  }
  kv::fuzz::write_bytes(old_book, old_bytes);
  std::printf("far-cell workbook: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(book)));

  kv::bench::Session session;
  if (!kv::bench::open_workspace(session, folder / "bench.kvxdb")) {
    std::fprintf(stderr, "cannot create the workspace\n");
    return 1;
  }
  {
    auto conn = kv::workspace_connection(session.state);
    const std::string now = kv::now_rfc3339();
    kv::bench::add_admin(**conn, now);
    kv::bench::add_project(**conn, now, true);
  }
  session.sign_in();

  const std::vector<std::pair<const char*, std::function<void()>>> paths = {
      {"import_takeover (dispatcher)",
       [&] {
         std::vector<double> ignored;
         session.shell_timed("import_takeover", {{"projectId", 1}, {"path", book.string()}}, ignored);
       }},
      {"open_workbook", [&] { (void)kv::import::open_workbook(book); }},
      {"read_boq_file (import preview)", [&] { (void)kv::import::read_boq_file(book); }},
      {"read_update_rows", [&] { (void)kv::import::read_update_rows(book); }},
      {"read_ir_log", [&] { (void)kv::import::read_ir_log(*kv::import::open_workbook(book), "2026-01-01"); }},
      {"read_schedule_rows", [&] { (void)kv::import::read_schedule_rows(book); }},
      {"read_rate_workbook", [&] { (void)kv::read_rate_workbook(book); }},
      {"read_sc_application", [&] { (void)kv::read_sc_application(book); }},
      {"read_input_sheets", [&] { (void)kv::import::read_input_sheets(book.string()); }},
      {"ai_document_text", [&] { (void)kv::ai::ai_document_text(book); }},
      {"check_workbook_file", [&] { (void)kv::import::check_workbook_file(book); }},
      {"open_workbook (xls, IV65536)", [&] { (void)kv::import::open_workbook(old_book); }},
      {"read_boq_file (xls, IV65536)", [&] { (void)kv::import::read_boq_file(old_book); }},
  };
  for (const auto& [name, read] : paths) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      read();
      ms.push_back(ms_since(start));
    }
    std::printf("%-34s %10.1f ms\n", name, median(ms));
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
