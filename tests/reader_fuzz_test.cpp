// A short mutation run over the workbook and PDF readers (bench_reader_fuzz
// runs the same for as long as wanted), the damaged xls files among the
// seeds: no read throws, hangs or balloons, and the process goes on.
// Argument texts of the deep-JSON corpus are read between the files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/hang_guard.hpp"
#include "support/reader_fuzz.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv {
namespace {

TEST(ReaderFuzz, MutatedWorkbooksAndPdfsAreReadOrRefusedCleanly) {
  test::TempDir dir;
  const char* env = std::getenv("KORVATA_FUZZ_SECONDS");
  const double seconds = env ? std::atof(env) : 3.0;
  // Reads here run beside the rest of the suite, so a read's time bound is
  // only the hang guard; the 2 s and 300 MiB bounds are the bench's.
  const std::vector<std::filesystem::path> xls = {test::fixture("boq_sample.xls"), test::fixture("boq_two_bills.xls"),
                                                  test::fixture("damaged_xls")};
  fuzz::Report report = fuzz::run(dir.path(), xls, seconds, 20260101,
                                  double(test::kHangGuard.count()), 600.0);
  EXPECT_GE(report.reads, std::size(fuzz::kReaders));
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace kv
