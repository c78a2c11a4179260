#pragma once
// Which BOQ items are provisional sums and prime-cost sums. The wording tests
// are Unicode-aware (word boundaries and white space in any script), caseless,
// and searched anywhere in the text.
#include <string_view>

namespace kv::change {

// "provisional sum", or P and S standing as a word, each letter optionally
// followed by a full stop (PS, P.S., p.s): not PS1 or PSA.
bool matches_provisional_sum(std::string_view text);
// "prime" and "cost" with or without white space between, or P and C (each
// optionally with a full stop) and "sum" after optional white space.
bool matches_prime_cost(std::string_view text);

// A PC sum when the prime-cost wording is in the description or the bill name.
bool is_pc_item(std::string_view description, std::string_view bill_name);
// A PS or PC sum: the effective basis is "ps", the bill's kind is "ps", or the
// wording of either kind is in the description or the bill name.
bool is_ps_item(std::string_view basis, std::string_view bill_kind, std::string_view description,
                std::string_view bill_name);

}  // namespace kv::change
