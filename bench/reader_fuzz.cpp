// Mutation runs over the workbook and PDF readers for as long as wanted:
//   bench_reader_fuzz [seconds=60] [seed=1] [files]
// With a count of files, reads that many whatever the time, with the bounds
// of a read loosened to the tests' (60 s, 600 MiB): the short run of ctest.
// Prints the runs, the reads of files (every reader in turn) and those whose
// reader child stopped on the file, the slowest read and the largest growth
// of the process, and every read that threw, took over 2 s or grew the
// process by over 300 MiB.
// Before each file it reads one argument text of the deep-JSON corpus (deep,
// long, wide and huge values) as the shells read a call.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "../tests/support/reader_fuzz.hpp"
#include "bench_support.hpp"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : kv::bench::sized(60.0, 0.3);
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::uint64_t files = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  std::random_device rd;
  auto folder = std::filesystem::temp_directory_path() / ("korvata-fuzz-" + std::to_string(rd()));
  std::filesystem::create_directories(folder);
  const auto data = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data";
  kv::fuzz::Report report =
      kv::fuzz::run(folder, {data / "boq_sample.xls", data / "boq_two_bills.xls", data / "damaged_xls"}, seconds, seed,
                    files ? 60.0 : 2.0, files ? 600.0 : 300.0, files);
  std::printf("runs %llu in %.1f s, file reads %llu (the reader child stopped on %llu), slowest read %.3f s, "
              "most growth %.1f MiB, faults %zu\n",
              static_cast<unsigned long long>(report.runs), report.seconds,
              static_cast<unsigned long long>(report.reads), static_cast<unsigned long long>(report.child_stops),
              report.slowest_read, report.most_growth_mib, report.faults.size());
  for (const auto& fault : report.faults) std::printf("  %s\n", fault.c_str());
  if (report.faults.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
  }
  std::printf("cases that were slow are kept in %s\n", folder.c_str());
  return 1;
}
