/*
 * Prices every claimed row against the subcontract line it matches, collecting findings, money at
 * risk and verified value. check_claimed_lines finds the line through match, caps the quantity by
 * the measured share and the line's own quantity, then adds rounded amounts to the report totals.
 * Nothing is kept between calls, and the report holds one line per claim in the order given.
 */
#include "domain/subcontracts/verify.hpp"

#include <algorithm>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv {

namespace {

Decimal round_to(const Decimal& v, int places) { return v.round_dp(places, Rounding::HalfAwayFromZero); }
Decimal positive(const Decimal& v) { return v > Decimal(0) ? v : Decimal(); }

// Both sides of a comparison go through this, so " A-01 " and "a-01" give the same key.
std::string key_of(std::string_view text) { return to_lower_unicode(trim_unicode(text)); }

// Two passes, so a sub-item code on a later line beats an item reference on an earlier one. Among
// duplicates the first line wins. The pointer refers into `lines` and lives no longer than that
// vector.
const VerifyScLine* match(const std::string& key, const std::vector<VerifyScLine>& lines) {
  for (const VerifyScLine& l : lines) {
    if (!l.sub_item_code.empty() && key_of(l.sub_item_code) == key) return &l;
  }
  for (const VerifyScLine& l : lines) {
    if (l.item_ref && key_of(*l.item_ref) == key) return &l;
  }
  return nullptr;
}

}  // namespace

VerifyReport check_claimed_lines(const std::vector<ClaimedLine>& claims, const std::vector<VerifyScLine>& lines,
                                 const std::unordered_map<std::int32_t, Decimal>& measured,
                                 const std::map<std::int32_t, Decimal>& boq_qty) {
  VerifyReport report;
  for (const ClaimedLine& claim : claims) {
    VerifyLine out;
    out.reference = claim.reference;
    out.claimed_qty = claim.qty;
    out.claimed_rate = claim.rate;
    if (!claim.refusal.empty()) {
      out.description = claim.description;
      out.findings.push_back(claim.refusal);
      report.findings += 1;
      report.lines.push_back(std::move(out));
      continue;
    }
    const Decimal c = claim.qty;
    const VerifyScLine* line = match(key_of(claim.reference), lines);
    Decimal rate;  // R: 0 without a match
    Decimal excess;
    std::vector<Decimal> risks;
    // An unmatched claim has nothing at risk and nothing verified, but its value at the claimed
    // rate still counts in report.claimed.
    if (!line) {
      out.findings.push_back("Not in the subcontract");
      risks.push_back(Decimal());
    } else {
      const Decimal q = parse_decimal_or_zero(line->qty);
      rate = parse_decimal_or_zero(line->rate);
      out.line_qty = q;
      out.agreed_rate = rate;
      if (line->boq_item_id) {
        if (auto m = measured.find(*line->boq_item_id); m != measured.end()) {
          auto b = boq_qty.find(*line->boq_item_id);
          const Decimal boq = b != boq_qty.end() ? b->second : Decimal();
          out.measured = boq.is_zero() ? m->second : std::min(m->second, round_to(m->second * q / boq, 4));
        }
      }
      if (out.measured && c > *out.measured) {
        out.findings.push_back("Over-claim: more than the measured " + decimal_text(*out.measured) +
                               " on the main contract");
        risks.push_back(round_to(positive(c - *out.measured) * rate, 2));
        excess = std::max(excess, c - *out.measured);
      }
      if (c > q) {
        out.findings.push_back("Over the subcontract quantity " + decimal_text(q));
        risks.push_back(round_to(positive(c - q) * rate, 2));
        excess = std::max(excess, c - q);
      }
      // A claimed rate below the agreed one is still a finding, but puts 0 at risk.
      if (claim.rate && *claim.rate != rate) {
        out.findings.push_back("Rate differs from the agreed " + decimal_text(rate));
        risks.push_back(round_to(c * positive(*claim.rate - rate), 2));
      }
    }
    // The overruns overlap, so the largest counts, not their sum. Claiming 50 at rate 10 against
    // measured 30 and line quantity 40 risks 200 and 100: at_risk is 200, excess is 20 and the
    // verified value is 300.
    for (const Decimal& r : risks) out.at_risk = std::max(out.at_risk, r);
    const Decimal verified_qty = c - excess;
    report.claimed += round_to(c * (claim.rate ? *claim.rate : rate), 2);
    report.verified += line ? round_to(verified_qty * rate, 2) : Decimal();
    report.total_at_risk += out.at_risk;
    report.findings += static_cast<std::int32_t>(out.findings.size());
    out.description = !claim.description.empty() ? claim.description : line ? line->description : std::string();
    report.lines.push_back(std::move(out));
  }
  return report;
}

}  // namespace kv
