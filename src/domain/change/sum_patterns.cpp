/*
 * Recognises provisional and prime-cost sums by wording, with two PCRE2 patterns compiled on first
 * use. is_ps_item compares the two codes before it searches any text, and it ends with is_pc_item,
 * so a prime-cost item passes both tests. To tell the kinds apart, ask is_pc_item.
 */
#include "domain/change/sum_patterns.hpp"

#include <pcre2.h>

#include <memory>

namespace kv::change {

namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// Compiled once; a compiled pattern is shared read-only by all threads.
Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &offset, nullptr);
  // A pattern that does not compile gives a null Code, which search treats as no match.
  return Code(code);
}

bool search(const pcre2_code* code, std::string_view text) {
  if (!code) return false;
  // Each thread keeps one match block; texts that are not UTF-8 do not match.
  thread_local MatchData data(pcre2_match_data_create(4, nullptr));
  if (!data) return false;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr);
  // PCRE2 returns negative numbers for no match and for errors alike; 0 is still a match, with
  // more groups than the block can hold.
  return rc >= 0;
}

}  // namespace

bool matches_provisional_sum(std::string_view text) {
  // In "PS1" no word boundary follows the S, so it fails. In "P.S. item" the last stop is given
  // back and the boundary right after the S matches.
  static const Code code = compile(R"(provisional sum|\bP\.?S\.?(\b|$))");
  return search(code.get(), text);
}

bool matches_prime_cost(std::string_view text) {
  static const Code code = compile(R"(prime\s*cost|\bP\.?C\.?\s*sum)");
  return search(code.get(), text);
}

bool is_pc_item(std::string_view description, std::string_view bill_name) {
  return matches_prime_cost(description) || matches_prime_cost(bill_name);
}

bool is_ps_item(std::string_view basis, std::string_view bill_kind, std::string_view description,
                std::string_view bill_name) {
  return basis == "ps" || bill_kind == "ps" || matches_provisional_sum(description) ||
         matches_provisional_sum(bill_name) || is_pc_item(description, bill_name);
}

}  // namespace kv::change
