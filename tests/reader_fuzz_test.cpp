// A short mutation run over the workbook and PDF readers (bench_reader_fuzz
// runs the same for as long as wanted): no read throws, hangs or balloons.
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
  fuzz::Report report = fuzz::run(dir.path(), test::fixture("boq_sample.xls"), seconds, 20260101,
                                  double(test::kHangGuard.count()), 600.0);
  EXPECT_GT(report.runs, 4u);
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace kv
