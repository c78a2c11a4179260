/*
 * Turns a project's records into audit findings: each check walks its part of AuditInputs and
 * reports figures, statuses or blank fields that break its rules. audit_findings runs the five
 * checks one after another, all writing through one Collector into the same vector; they only read
 * the inputs and don't depend on each other's results. Figures arrive as text, and one that can't
 * be read, or a difference or product beyond the decimal range, counts as 0, so a bad figure
 * doesn't stop the run. Findings marked info_only carry a zero amount. Apart from that,
 * final_account_statement picks one figure out of a report.
 */
#include "domain/audit/checks.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/utf8_text.hpp"
#include "domain/audit/totals.hpp"

namespace kv::audit {

namespace {

Decimal read(std::string_view text) { return parse_decimal_or_zero(text); }

// Arithmetic on figures read from records: beyond the decimal range the result is 0.
Decimal sub(const Decimal& a, const Decimal& b) { return a.checked_sub(b).value_or(Decimal()); }
Decimal mul(const Decimal& a, const Decimal& b) { return a.checked_mul(b).value_or(Decimal()); }

// A quantity or rate in a finding's text: its digits as kept, grouped in thousands.
std::string figure(std::string_view text) { return group_thousands(text, false); }
std::string plain(const Decimal& d) { return figure(decimal_text(d)); }

// Returns a reference, so a missing key needs a string that outlives the call; the static empty
// one serves. Otherwise the reference points into the row and is good only as long as the row is.
const std::string& value_of(const AuditRegisterRow& row, std::string_view key) {
  static const std::string kEmpty;
  auto it = row.values.find(key);
  return it == row.values.end() ? kEmpty : it->second;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: bytes of UTF-8 text above 127 may be negative as plain
  // char, which std::tolower doesn't accept.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// None means that the id has no entry, which callers can tell apart from a stored 0. Some skip
// their check on none, others fall back to 0 with value_or.
template <class Map>
std::optional<Decimal> lookup(const Map& map, std::int32_t id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Holds a reference to the caller's vector, so it must not outlive it.
class Collector {
 public:
  explicit Collector(std::vector<AuditFinding>& out) : out_(out) {}
  void add(std::string_view audit, std::string_view severity, std::optional<std::int32_t> item, const Decimal& amount,
           bool info_only, std::string text, std::string_view fix) {
    push_finding(out_, audit, severity, item, amount, info_only, std::move(text), fix);
  }

 private:
  std::vector<AuditFinding>& out_;
};

void revenue_checks(const AuditInputs& in, Collector& c) {
  if (!in.applications.empty()) {
    // The last application is taken as the latest, so the list must be in order from oldest to
    // newest. final_account_checks relies on the same order when it walks backwards.
    const AuditApplication& latest = in.applications.back();
    for (const AuditAppItem& item : in.latest_items) {
      if (item.is_summary) continue;
      const Decimal applied = read(item.sub);
      auto measured = lookup(in.measured, item.item_id);
      if (!measured || !(*measured > applied)) continue;
      // Without a BOQ rate the finding is still made, with an amount of 0. With 120 measured, 100
      // applied and a rate of 12.50 the amount is 20 × 12.50 = 250.00.
      const Decimal rate = lookup(in.boq_rate, item.item_id).value_or(Decimal());
      c.add("revenue", "high", item.item_id, mul(sub(*measured, applied), rate).round_dp(2), false,
            fmt::format("Approved measurement {} exceeds the {} applied in IPA {}.", plain(*measured), plain(applied),
                        latest.no),
            "Update the draft application from PMS & IR, or claim the measured quantity.");
    }
    // Only this comparison leaves out draft and hist_only applications; the measurement check
    // above runs for them too.
    if (latest.status != "draft" && !latest.hist_only) {
      for (const AuditAppItem& item : in.latest_items) {
        if (item.is_summary || !(read(item.appr) < read(item.sub))) continue;
        // The quantities select the item, but the amount comes from the values. An item certified
        // for less quantity without a lower value gives no finding.
        const Decimal gap = sub(read(item.sub_value), read(item.appr_value));
        if (!(gap > Decimal())) continue;
        c.add("revenue", "medium", item.item_id, gap, false,
              fmt::format("Certified below applied in IPC {} ({} of {}).", latest.no, figure(item.appr), figure(item.sub)),
              "Ask the engineer for the reason and record it, or re-claim in the next application.");
      }
    }
  }
  // Only a reference and a title are known here, so the amount is zero although the severity is
  // high.
  for (const auto& [ref, title] : in.unintegrated_variations) {
    c.add("revenue", "high", std::nullopt, Decimal(), false,
          fmt::format("Approved variation {} ({}) is not in the BOQ, so it cannot be claimed.", ref, title),
          "Reopen and approve the variation to integrate it.");
  }
  for (const AuditRegisterRow& row : in.dayworks) {
    if (row.values.empty()) continue;
    // The IPC number is trimmed first, so a field of blanks counts as not recorded. A signed sheet
    // with status Certified and no IPC is reported here and once more, as information, by
    // daywork_checks.
    if (value_of(row, "signed") == "Yes" && trim_unicode(value_of(row, "in_ipc")).empty() && row.status != "Rejected") {
      c.add("revenue", "high", std::nullopt, read(value_of(row, "total")), false,
            fmt::format("Daywork sheet {} is signed but not included in an IPC.", row.ref),
            "Include it in the next application and record the IPC number.");
    }
  }
}

void final_account_checks(const AuditInputs& in, Collector& c) {
  Decimal certified;
  // Walks from the newest application back and stops at the first paid or certified one. Its gross
  // figure alone is used, nothing is summed over applications, and if it has none the certified
  // amount stays 0.
  for (auto it = in.applications.rbegin(); it != in.applications.rend(); ++it) {
    if (it->status == "paid" || it->status == "certified") {
      if (it->gross_certified) certified = read(*it->gross_certified);
      break;
    }
  }
  const Decimal remaining = sub(in.final_account_statement, certified).round_dp(2);
  c.add("final_account", "info", std::nullopt, Decimal(), true,
        fmt::format("Final account statement {} against certified to date {}: {} remains to be certified.",
                    money_words(in.final_account_statement), money_words(certified), money_words(remaining)),
        "Position only: keep the final account statement up to date.");
  Decimal adjustments;
  for (const AuditSum& s : in.sums) {
    // An adjustment that would take the sum out of range is left out, and the total so far is
    // kept.
    if (auto t = adjustments.checked_add(read(s.adjustment))) adjustments = *t;
  }
  // Only a net reduction is reported. Adjustments of -500 and 200 give -300, shown as 300 because
  // the text already says "reduce".
  if (adjustments.is_negative()) {
    c.add("final_account", "info", std::nullopt, Decimal(), true,
          fmt::format("Provisional and prime cost sums reduce the final account by {}.", money_words(-adjustments)),
          "Position only.");
  }
  for (const AuditRegisterRow& row : in.claims) {
    if (row.status == "Rejected" || row.status == "Agreed" || row.status == "Closed") continue;
    const Decimal claimed = read(value_of(row, "claimed"));
    // A claim whose amount is blank, unreadable or not above zero is passed over, whatever its
    // status.
    if (!(claimed > Decimal())) continue;
    c.add("final_account", "medium", std::nullopt, claimed, false,
          fmt::format("Claim {} ({}) of {} is not agreed yet.", row.ref, value_of(row, "event"), money_words(claimed)),
          "Pursue agreement; it is not in the final account until agreed.");
  }
  for (const AuditRegisterRow& row : in.contra) {
    if (row.status != "Disputed") continue;
    c.add("final_account", "medium", std::nullopt, read(value_of(row, "amount")), false,
          fmt::format("Contra-charge {} is disputed.", row.ref), "Resolve the dispute before the final account is agreed.");
  }
}

void subcontract_checks(const AuditInputs& in, Collector& c) {
  for (const AuditSubcontract& sc : in.subcontracts) {
    for (const AuditScPair& p : sc.pairs) {
      const Decimal cumulative = read(p.qty_cum);
      const Decimal rate = read(p.rate);
      // The over flag comes with the input and isn't worked out here; the quantities only set the
      // amount. With 110 certified against 100 at a rate of 5, it is 50.00.
      if (p.over) {
        c.add("subcontract", "high", p.boq_item_id, mul(sub(cumulative, read(p.line_qty)), rate).round_dp(2), false,
              fmt::format("{} certificate {}: {} certified against a subcontract quantity of {}.", sc.ref, sc.cert_no,
                          figure(p.qty_cum), figure(p.line_qty)),
              "Check the measurement; recover any over-payment in the next certificate.");
      }
      // The checks below look figures up by BOQ item, so a line without one ends here, after the
      // over check, which doesn't need it.
      if (!p.boq_item_id) continue;
      const std::int32_t item = *p.boq_item_id;
      if (auto measured = lookup(in.measured, item)) {
        const Decimal boq_qty = lookup(in.boq_qty, item).value_or(Decimal());
        Decimal share = *measured;
        if (!boq_qty.is_zero()) {
          auto part = mul(*measured, read(p.line_qty_sc)).checked_div(boq_qty, 4);
          // The share is the measured quantity in the proportion of the subcontract's quantity to
          // the BOQ's: 80 measured, 50 of 200 subcontracted, gives 80 × 50 / 200 = 20. It is
          // capped at the measured quantity, so 300 of 200 gives 80 and not 120. With a BOQ
          // quantity of zero no proportion exists, and the whole measured quantity is the share.
          share = std::min(part.value_or(Decimal()), *measured);
        }
        if (cumulative > share) {
          c.add("subcontract", "high", item, mul(sub(cumulative, share), rate).round_dp(2), false,
                fmt::format("{} certificate {}: {} certified, more than its share {} of the main-contract measurement.",
                            sc.ref, sc.cert_no, figure(p.qty_cum), plain(share)),
                "Hold the excess until it is measured on the main contract.");
        }
      }
      // Runs even when the item has no measurement. The amount is the rate difference over the
      // whole certified quantity: 100 certified at 12 against 10 gives 200.00.
      if (auto boq_rate = lookup(in.boq_rate, item); boq_rate && rate > *boq_rate) {
        c.add("subcontract", "medium", item, mul(cumulative, sub(rate, *boq_rate)).round_dp(2), false,
              fmt::format("{}: the subcontract rate {} is above the main-contract rate {} for {}.", sc.ref, figure(p.rate),
                          plain(*boq_rate), p.reference),
              "Confirm the agreed rate; the margin on this item is negative.");
      }
    }
  }
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return out;
}

void sum_checks(const AuditInputs& in, Collector& c) {
  for (const AuditSum& s : in.sums) {
    const std::string label = upper_ascii(s.kind) + " " + s.ref;
    const Decimal allowance = read(s.allowance), instructed = read(s.instructed), certified = read(s.certified);
    const Decimal spend = lookup(in.spend, s.item_id).value_or(Decimal());
    // Kept optional, unlike the spend, so that having no quotation isn't mistaken for a quotation
    // of 0.
    const std::optional<Decimal> lowest = lookup(in.lowest_quote, s.item_id);
    if (instructed > allowance) {
      c.add("ps", "medium", s.item_id, sub(instructed, allowance), false,
            fmt::format("{}: instructed {} exceeds the allowance {}.", label, money_words(instructed),
                        money_words(allowance)),
            "Confirm the instruction is valued as a variation where it goes beyond the sum.");
    }
    // There is no test for a zero instruction here, so certifying with nothing instructed is
    // reported in full. The spend and quotation checks below do wait for an instruction: with 0
    // instructed, 300 certified and 300 spent, only the certified 300 is reported.
    if (certified > instructed) {
      c.add("ps", "high", s.item_id, sub(certified, instructed), false,
            fmt::format("{}: certified {} exceeds instructed {}.", label, money_words(certified), money_words(instructed)),
            "Obtain the instruction before more is certified.");
    }
    if (!instructed.is_zero() && spend > instructed) {
      c.add("ps", "medium", s.item_id, sub(spend, instructed), false,
            fmt::format("{}: spend {} exceeds instructed {}.", label, money_words(spend), money_words(instructed)),
            "Request a further instruction or recover the cost.");
    }
    if (lowest && !instructed.is_zero() && *lowest > instructed) {
      c.add("ps", "low", s.item_id, Decimal(), true,
            fmt::format("{}: the lowest quotation {} is above the instructed {}.", label, money_words(*lowest),
                        money_words(instructed)),
            "Position only.");
    }
  }
}

void daywork_checks(const AuditInputs& in, Collector& c) {
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const AuditRegisterRow& row : in.dayworks) {
    const std::string& total_text = value_of(row, "total");
    const Decimal total = read(total_text);
    const bool is_signed = value_of(row, "signed") == "Yes";
    // A missing signature matters only once the sheet is Submitted or Certified; with another
    // status it isn't reported.
    if (!is_signed && (row.status == "Certified" || row.status == "Submitted")) {
      c.add("dayworks", "high", std::nullopt, total, false,
            fmt::format("Daywork sheet {} is {} without the engineer's signature.", row.ref, lower_ascii(row.status)),
            "Obtain the signature; unsigned dayworks are rarely paid.");
    }
    const std::string work = lower_ascii(trim_unicode(value_of(row, "work")));
    // emplace says false when the key is already there, so the first sheet passes and each repeat
    // is reported. The work text is trimmed and lower-cased, which makes "Excavation " and
    // "excavation" equal. Sheets with no work text never enter the set, or blank ones would count
    // as repeats of each other.
    if (!work.empty() && !seen.emplace(value_of(row, "date"), work, total_text).second) {
      c.add("dayworks", "medium", std::nullopt, total, false,
            fmt::format("Daywork sheet {} repeats another sheet (same date, work and total).", row.ref),
            "Remove the duplicate before it is claimed twice.");
    }
    if (row.status == "Certified" && trim_unicode(value_of(row, "in_ipc")).empty()) {
      c.add("dayworks", "low", std::nullopt, Decimal(), true,
            fmt::format("Certified daywork sheet {} has no IPC recorded.", row.ref), "Record the IPC it was paid in.");
    }
  }
}

}  // namespace

std::string money_words(const Decimal& value) { return group_thousands(decimal_text_2dp(value), true); }

Decimal final_account_statement(const ReportDoc& doc) {
  for (const ReportBlock& block : doc.blocks) {
    const auto* table = std::get_if<ReportTable>(&block);
    // Takes the second cell of the first total row that has one. The size test guards that access,
    // and later tables are ignored, so a table with a total placed earlier in the report would
    // change the figure. A report without such a table gives 0.
    if (table && table->total && table->total->size() >= 2) return read((*table->total)[1]);
  }
  return Decimal();
}

std::vector<AuditFinding> audit_findings(const AuditInputs& in) {
  std::vector<AuditFinding> out;
  Collector c(out);
  revenue_checks(in, c);
  final_account_checks(in, c);
  subcontract_checks(in, c);
  sum_checks(in, c);
  daywork_checks(in, c);
  return out;
}

}  // namespace kv::audit
