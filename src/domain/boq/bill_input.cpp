/*
 * Checks an edited bill in a fixed order, from the required texts through kind and valuation basis
 * to the numbering rule, and answers with the first refusal; the input itself is neither trimmed
 * nor changed.
 */
#include "domain/boq/bill_input.hpp"

#include <algorithm>

#include "domain/boq/cells.hpp"
#include "domain/text_fields.hpp"
#include "domain/boq/text.hpp"
#include "base/utf8_text.hpp"

namespace kv::boq {

Result<void> validate_bill_input(const BillInput& input) {
  if (trim_unicode(input.no).empty() || trim_unicode(input.name).empty()) {
    return fail(CommandError::invalid("Bill number and name are required."));
  }
  KV_CHECK(check_cell_chars(input.no, "Bill number"));
  KV_CHECK(check_cell_chars(input.name, "Bill name"));
  KV_CHECK(check_cell_chars(input.method_of_measurement, "Method of measurement"));
  KV_CHECK(check_cell_chars(input.notes, "Notes"));
  if (std::find(kBillKinds.begin(), kBillKinds.end(), input.kind) == kBillKinds.end()) {
    return fail(CommandError::invalid("Unknown bill kind."));
  }
  if (input.pay && !is_valuation_basis(*input.pay)) return fail(CommandError::invalid("Unknown valuation basis."));
  if (const auto& rule = input.rule) {
    // One message answers a breach of any of these limits, the separator and prefix lengths
    // included: digits 7 is refused, while digits 6, step 1 and start 0 are within range.
    bool bad = rule->digits < 1 || rule->digits > 6 || rule->step < 1 || rule->start < 0 ||
               char_count(rule->separator) > 3 || char_count(rule->prefix) > 20;
    if (bad) return fail(CommandError::invalid("Numbering rule: 1–6 digits, step ≥ 1, start ≥ 0."));
  }
  return ok();
}

}  // namespace kv::boq
