/*
 * Turns records already loaded into findings appended to the caller's list, which no check clears,
 * so several checks can fill one list in turn. A finding's key is a fixed name or a source prefix
 * with a record id, such as "vo:12"; it stays the same while title and detail follow the current
 * figures. key_in_families recognises a source by the start of the key, so the prefixes written
 * here and the key families in the header must change together.
 */
#include "domain/control/issue_checks.hpp"

#include <fmt/format.h>

#include "base/utf8_text.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv::control {

namespace {

constexpr std::string_view kDash = " \u2014 ";

}  // namespace

Result<Thresholds> check_thresholds(std::string_view cpi_text, std::string_view spi_text, std::int64_t vo_age,
                                    std::int64_t notice_days) {
  Thresholds t;
  t.cpi = KV_TRY(parse_number_field(cpi_text, "CPI"));
  t.spi = KV_TRY(parse_number_field(spi_text, "SPI"));
  const Decimal two(2);
  if (!(t.cpi > Decimal()) || !(t.spi > Decimal()) || t.cpi > two || t.spi > two) {
    return fail(CommandError::invalid("CPI and SPI thresholds are between 0 and 2."));
  }
  if (vo_age < 1 || notice_days < 0) {
    return fail(CommandError::invalid("The VO age is at least 1 day and the notice period cannot be negative."));
  }
  t.vo_age = vo_age;
  t.notice_days = notice_days;
  return t;
}

std::string threshold_text(const Decimal& value) { return decimal_text(value); }

void performance_issues(const Thresholds& limits, const EvIndices& ev, std::vector<RaisedIssue>& out) {
  const std::string detail = "Earned value at " + ev.at_month.value_or("");
  const Decimal cpi = parse_decimal_or_zero(ev.cpi);
  // Skipping zero keeps a missing index from being raised as the worst possible one. The step to
  // "bad" is fixed at 0.95 whatever the limit: with a limit of 1, a CPI of 0.97 warns and 0.94 is
  // bad; with a limit of 0.95 or less, every CPI finding is bad.
  if (!cpi.is_zero() && cpi < limits.cpi) {
    out.push_back({"cpi", "performance", cpi < *Decimal::from_parts(95, 2) ? "bad" : "warn",
                   "CPI " + ev.cpi + " is below " + threshold_text(limits.cpi), detail});
  }
  const Decimal spi = parse_decimal_or_zero(ev.spi);
  if (!spi.is_zero() && spi < limits.spi) {
    out.push_back({"spi", "performance", "warn", "SPI " + ev.spi + " is below " + threshold_text(limits.spi), detail});
  }
}

void variation_issues(std::int64_t vo_age, const std::vector<change::VariationRow>& rows,
                      std::vector<RaisedIssue>& out) {
  for (const change::VariationRow& v : rows) {
    // The limit itself is still accepted: at 60 days, a variation is first raised at an age of 61.
    // One without an age is never raised.
    if (!v.age_days || *v.age_days <= vo_age) continue;
    out.push_back({fmt::format("vo:{}", v.id), "variation", "warn",
                   fmt::format("{} pending for {} days", v.reference, *v.age_days),
                   v.title + std::string(kDash) + v.amount});
  }
}

void notice_issues(const std::vector<Notice>& notices, std::vector<RaisedIssue>& out) {
  for (const Notice& n : notices) {
    // The id is needed for the key and the time bar for the judgement, so a notice lacking either
    // is skipped.
    if (!n.id || !n.time_bar_state) continue;
    const TimeBar& bar = *n.time_bar_state;
    // Only a draft is warned about, from 7 days left downwards, whereas a barred notice is raised
    // whatever its status. Both cases use the same key, so a draft that lapses keeps its key and
    // moves from "warn" to "bad".
    if (bar.state == TimeBar::State::Open && bar.days <= 7 && n.status == "draft") {
      out.push_back({fmt::format("notice:{}", *n.id), "notice", "warn",
                     fmt::format("Notice {} is due in {} day(s)", n.no, bar.days), n.subject});
    } else if (bar.state == TimeBar::State::Barred) {
      out.push_back({fmt::format("notice:{}", *n.id), "notice", "bad",
                     fmt::format("Notice {} is time-barred ({} day(s))", n.no, bar.days), n.subject});
    }
  }
}

void register_issues(std::string_view register_key, std::string_view kind, const std::vector<RegisterRowView>& rows,
                     std::vector<RaisedIssue>& out) {
  for (const RegisterRowView& r : rows) {
    // Other flag levels raise nothing; the two accepted ones are passed on unchanged as the
    // finding's level.
    if (!r.flag_level || (*r.flag_level != "bad" && *r.flag_level != "warn")) continue;
    out.push_back({fmt::format("{}:{}", register_key, r.id), std::string(kind), *r.flag_level,
                   r.ref + std::string(kDash) + r.flag.value_or(""), ""});
  }
}

void sum_issues(const std::vector<SumCheck>& rows, std::vector<RaisedIssue>& out) {
  for (const SumCheck& s : rows) {
    // The verdict arrives in `check`; the two amounts are only printed, not compared here.
    if (!s.check) continue;
    out.push_back({fmt::format("ps:{}", s.item_id), "sum", "bad",
                   fmt::format("{} {}: instructed {} against an allowance of {}", to_upper_unicode(s.kind), s.ref,
                               group_thousands(s.instructed, true), group_thousands(s.allowance, true)),
                   s.description});
  }
}

void period_issues(const std::vector<PeriodDue>& rows, std::vector<RaisedIssue>& out) {
  for (const PeriodDue& p : rows) {
    // The label is part of the key because one period can be late in several ways: "period:4:ipc"
    // and "period:4:payment" remain separate findings.
    for (const std::string& label : p.overdue) {
      // An application not yet submitted is the IPA that is late; only a
      // certificate's payment has an amount outstanding.
      const bool payment = label == "payment";
      const char* what = payment ? "Payment of IPC" : label == "ipa" ? "IPA" : "IPC";
      out.push_back({fmt::format("period:{}:{}", p.id, label), "payment", payment ? "bad" : "warn",
                     fmt::format("{} {} is overdue", what, p.no),
                     "Cut-off " + p.cutoff + (payment ? ", outstanding " + group_thousands(p.outstanding, true) : "")});
    }
  }
}

void subcontract_issues(const std::vector<SubcontractDue>& rows, std::vector<RaisedIssue>& out) {
  for (const SubcontractDue& s : rows) {
    // The flag covers the whole subcontract, so it gets one finding however many payments are
    // late.
    if (!s.overdue) continue;
    out.push_back({fmt::format("sc:{}", s.id), "subcontract", "warn",
                   "Subcontract " + s.ref + " has an overdue certificate payment", s.subcontractor});
  }
}

bool key_in_families(std::string_view key, const std::vector<std::string>& families) {
  for (const std::string& f : families) {
    // An exact name matches as its own prefix, and "claims:12" falls under "claims:". An empty
    // list matches nothing, but an empty string in it would match every key.
    if (key.starts_with(f)) return true;
  }
  return false;
}

}  // namespace kv::control
