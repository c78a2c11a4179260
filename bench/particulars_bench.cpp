// Contract particulars over a generated 500-page contract (about 2 MB of
// text, the particulars on late pages, so most patterns search most pages),
// beside one plain RE2 search of the same text for a word it does not hold.
// Prints median milliseconds of 9 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "import/ai/contract_particulars.hpp"

#include "bench_support.hpp"

namespace {

double median_ms(const auto& run) {
  std::vector<double> times;
  for (int i = 0; i < kv::bench::runs(9); ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::vector<std::string> contract_pages() {
  const std::string filler =
      "The Contractor shall execute the Works in accordance with the Contract and the Engineer's instructions, "
      "and shall provide all labour, materials and plant required, clause 14.3 of the General Conditions.\n";
  std::vector<std::string> pages;
  for (int page = 1; page <= 500; ++page) {
    std::string text = "Page " + std::to_string(page) + "\n";
    while (text.size() < 4000) text += filler;
    if (page == 480) text += "Retention money: 10 %\nLimit of retention money 5 %\nTime for Completion: 18 months\n";
    if (page == 490) text += "Commencement Date: 1 March 2025\nAccepted Contract Amount: USD 12,500,000.00\n";
    pages.push_back(std::move(text));
  }
  return pages;
}

}  // namespace

int main() {
  const std::vector<std::string> pages = contract_pages();
  std::size_t bytes = 0;
  for (const auto& p : pages) bytes += p.size();
  std::size_t found = 0;
  kv::import::find_contract_particulars(pages);  // compiles the table once, as the first call in a process does
  const double particulars = median_ms([&] { found = kv::import::find_contract_particulars(pages).size(); });
  const RE2 plain("(?is)liquidated\\s+damages");
  bool hit = false;
  const double raw = median_ms([&] {
    hit = false;
    for (const auto& p : pages) hit = RE2::PartialMatch(p, plain) || hit;
  });
  std::printf("pages %zu, bytes %zu, particulars found %zu\n", pages.size(), bytes, found);
  std::printf("find_contract_particulars  %8.2f ms\n", particulars);
  std::printf("one plain RE2 search       %8.2f ms%s\n", raw, hit ? " (matched)" : "");
  return 0;
}
