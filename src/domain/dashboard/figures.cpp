/*
 * Computes dashboard figures from rows of text and from a filled ProjectFigures, then words them
 * as alerts, tiles and sentences. inputs_at picks the rows that count at a cut-off; the functions
 * that weigh variations or list remarks take whatever rows they are given and check no dates. The
 * three presenters only read ProjectFigures, so it must be complete before they run, and
 * dashboard_narrative also needs the finished alerts because the bad ones close its text. Decimal
 * work goes through small wrappers that put a plain value in place of a failed operation, so an
 * overflow changes a figure but is not reported.
 */
#include "domain/dashboard/figures.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/calendar_date.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv::dash {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

const std::string& value_of(const std::map<std::string, std::string>& row, const char* key) {
  // The static string outlives every call, so the returned reference stays valid when the key is
  // absent. A caller cannot tell an absent field from an empty one. A found value is referenced
  // inside the row and lives only as long as the row does.
  static const std::string empty;
  auto it = row.find(key);
  return it == row.end() ? empty : it->second;
}

std::optional<sys_days> date_of(const std::map<std::string, std::string>& row, const char* key) {
  return leading_date(value_of(row, key));
}

// Tile values use this ungrouped form; sentences and notes go through grouped_money.
std::string money(const Decimal& amount) { return decimal_text_2dp(amount); }

std::string plain(const Decimal& value) { return decimal_text(value); }

}  // namespace

// When the sum leaves the range, a running total skips that term and goes on with the next, so the
// total must be the left operand.
Decimal plus(const Decimal& a, const Decimal& b) { return a.checked_add(b).value_or(a); }
Decimal minus(const Decimal& a, const Decimal& b) { return a.checked_sub(b).value_or(a); }
// A product out of range becomes zero, unlike plus and minus, which keep the left operand.
Decimal times(const Decimal& a, const Decimal& b) { return a.checked_mul(b).value_or(Decimal()); }
Decimal divided(const Decimal& a, const Decimal& b, int places) {
  // Tested before dividing, so a ratio over an empty base reads as zero; the fallback below covers
  // a quotient that cannot be represented.
  if (b.is_zero()) return Decimal();
  return a.checked_div(b, places).value_or(Decimal());
}
Decimal round_2dp(const Decimal& value) { return value.round_dp(2); }

std::optional<sys_days> leading_date(std::string_view text) {
  // Cuts at ten bytes unless the eleventh is a UTF-8 continuation byte (10xxxxxx), because the cut
  // would then split a character. "2024-03-05T10:30" is read as "2024-03-05", while a shorter text
  // goes to the reader whole.
  const bool cut = text.size() >= 10 && (text.size() == 10 || (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80);
  return read_calendar_date(cut ? text.substr(0, 10) : text);
}

std::optional<Decimal> time_elapsed_percent(std::optional<sys_days> start, std::optional<sys_days> completion,
                                            std::int64_t eot_days, sys_days cutoff) {
  if (!start || !completion) return std::nullopt;
  // Beyond the last calendar day the contract simply ends there.
  const std::int64_t room = (kLastCalendarDay - *completion).count();
  // A negative extension counts as none, and one that is too long stops at the last calendar day.
  // The inner max keeps the upper bound at 0 or more, since std::clamp needs its low bound not to
  // exceed its high one.
  const sys_days revised = *completion + days(std::clamp<std::int64_t>(eot_days, 0, std::max<std::int64_t>(room, 0)));
  // Also ensures that the total below is at least one day, so the division never meets a zero.
  if (!(*start < revised)) return std::nullopt;
  // A cut-off before the start counts as no time elapsed, not as a negative share.
  const std::int64_t elapsed = std::max<std::int64_t>((cutoff - *start).count(), 0);
  const std::int64_t total = (revised - *start).count();
  // Multiplying by 100 first keeps the dividend a whole number, so the division is the one place
  // that rounds. With 45 of 200 days gone, 4500 / 200 gives 22.5; a cut-off past the revised end
  // gives more than 100 and is capped below.
  Decimal pct = Decimal(elapsed * 100).checked_div(Decimal(total), 1).value_or(Decimal());
  return std::min(pct, Decimal(100));
}

ValueRows inputs_at(const ValueRows& rows, sys_days cutoff, const InputFilter& filter) {
  ValueRows out;
  for (const auto& row : rows) {
    const auto dated = date_of(row, filter.dated);
    // A row dated on the cut-off itself stays, and so does one without a readable date, which is
    // taken as already raised.
    if (dated && *dated > cutoff) continue;
    const auto closed_on = filter.closed_on ? date_of(row, filter.closed_on) : std::nullopt;
    // A readable closing date decides alone and the status is then ignored. With a cut-off of 31
    // May, an early warning closed on 10 June still counts as open although its status says
    // "Closed". The status carries no date, so where it decides it does so for every cut-off. The
    // null test on done_status must come before the comparison, because a std::string cannot be
    // compared with a null pointer.
    const bool done = closed_on ? *closed_on <= cutoff
                                : filter.done_status && value_of(row, "status") == filter.done_status;
    if (done) continue;
    out.push_back(row);
  }
  return out;
}

Decimal av_weighted_value(const std::map<std::string, std::string>& row) {
  const Decimal estimated = parse_decimal_or_zero(value_of(row, "estimated"));
  const Decimal likelihood = parse_decimal_or_zero(value_of(row, "likelihood"));
  // The likelihood is a percentage: 50000 at 30 gives 15000.00. Text that does not parse counts as
  // zero, so such a row adds nothing to the totals.
  return divided(times(estimated, likelihood), Decimal(100), 2);
}

Decimal av_weighted_total(const ValueRows& rows) {
  Decimal sum;
  // Adds amounts already rounded per row, so the total agrees with the row values when they are
  // shown beside it.
  for (const auto& row : rows) sum = plus(sum, av_weighted_value(row));
  return round_2dp(sum);
}

Decimal anticipated_final_contract(const Decimal& revised, const Decimal& pending, const ValueRows& rows) {
  // Starts from the contract with its pending variations, then adds the same weighted row values
  // that av_weighted_total sums.
  Decimal sum = plus(revised, pending);
  for (const auto& row : rows) sum = plus(sum, av_weighted_value(row));
  return round_2dp(sum);
}

std::vector<std::string> executive_remarks(const ValueRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    // The match is exact, including case. A row that passes is listed even if its date or text is
    // absent, with that side of the dash left blank.
    if (value_of(row, "category") != "Executive") continue;
    out.push_back(fmt::format("{} \u2014 {}", value_of(row, "date"), value_of(row, "text")));
  }
  return out;
}

std::string missing_text(Missing why) {
  switch (why) {
    case Missing::None: return "";
    case Missing::NotAvailable: return "Not available to this profile";
    case Missing::Unreadable: return "Could not be read";
  }
  // Reached only for a value outside the enumerators. Leaving out a default label lets a compiler
  // warn when a new reason has no text here. dashboard_tiles takes an empty result to mean that
  // nothing is missing, so each real reason needs a text.
  return "";
}

std::string grouped_money(const Decimal& amount) { return group_thousands(money(amount), true); }

std::string percent_text(const Decimal& value) { return plain(value.round_dp(1)); }

// Each rule is tested on its own, so one project can raise several alerts. cpi_threshold only
// chooses the level of the CPI alert, and vo_age only appears in the wording, because
// vos_pending_old has been counted beforehand.
std::vector<Alert> dashboard_alerts(const ProjectFigures& f, const Decimal& cpi_threshold, std::int64_t vo_age) {
  std::vector<Alert> out;
  auto add = [&](std::string text, const char* level, const char* window) {
    out.push_back(Alert{std::move(text), level, window});
  };
  // Nothing is raised until there is a certified amount, and the order of the tests guards the
  // dereference. With 100,000.00 applied the limit is 95,000.00: 94,999.99 certified raises the
  // alert and 95,000.00 does not.
  if (f.latest_applied > Decimal(0) && f.latest_certified &&
      *f.latest_certified < round_2dp(times(f.latest_applied, Decimal::from_parts(95, 2).value()))) {
    add(fmt::format("Certified {} is below 95 % of the {} applied in IPA {}", grouped_money(*f.latest_certified),
                    grouped_money(f.latest_applied), f.latest_ipa_no.value_or(0)),
        "warn", "payment_applications");
  }
  if (f.ipas_submitted > 0) {
    add(fmt::format("{} application(s) awaiting certification", f.ipas_submitted), "info", "payment_applications");
  }
  if (f.overdue_certs > 0) {
    add(fmt::format("{} overdue on {} certificate(s)", grouped_money(f.overdue_amount), f.overdue_certs), "bad",
        "payment_log");
  }
  if (f.vos_pending_old > 0) {
    add(fmt::format("{} VO(s) pending for more than {} days", f.vos_pending_old, vo_age), "warn", "variations");
  }
  if (f.sums_over > 0) {
    add(fmt::format("{} provisional / prime cost sum(s) over allowance", f.sums_over), "bad", "ps_sums");
  }
  // A CPI of zero is passed over as no usable ratio. Below 1 there is always an alert: with a
  // threshold of 0.9, a CPI of 0.95 is "warn" and 0.85 is "bad".
  if (f.cpi && !f.cpi->is_zero() && *f.cpi < Decimal(1)) {
    add(fmt::format("CPI {} \u2014 cost is running ahead of value", plain(*f.cpi)),
        *f.cpi < cpi_threshold ? "bad" : "warn", "curves");
  }
  // Strictly more than ten percentage points: time 45 against value 35 raises nothing. The "time"
  // tile and the narrative repeat this test, so a changed margin has to be changed in all three
  // places.
  if (f.time_elapsed_pct && minus(*f.time_elapsed_pct, f.value_pct) > Decimal(10)) {
    add(fmt::format("Value {} % is behind time elapsed {} %", percent_text(f.value_pct),
                    percent_text(*f.time_elapsed_pct)),
        "warn", "curves");
  }
  // The limit is 99.5 %, so a contract certified to 99.5 % or more counts as complete and is not
  // reported.
  if (f.completion_passed && f.value_pct < Decimal::from_parts(995, 1).value()) {
    add(fmt::format("Completion date passed with value at {} %", percent_text(f.value_pct)), "bad", "projects");
  }
  if (f.sc_overdue > 0) add(fmt::format("{} subcontract payment(s) overdue", f.sc_overdue), "warn", "subcontractors");
  // A limit of zero is taken as no limit; without this test, zero retention against a zero limit
  // would raise the alert.
  if (f.retention_limit_amount > Decimal(0) && f.retention_held >= f.retention_limit_amount) {
    add(fmt::format("Retention has reached its limit of {}", grouped_money(f.retention_limit_amount)), "info",
        "payment_applications");
  }
  if (f.ew_open_high > 0) {
    add(fmt::format("{} open high-likelihood early warning(s)", f.ew_open_high), "bad", "dashboard");
  }
  if (f.ew_actions_past_due > 0) {
    add(fmt::format("{} early warning action(s) past due", f.ew_actions_past_due), "warn", "dashboard");
  }
  if (f.concerns_high > 0) add(fmt::format("{} high-severity area(s) of concern", f.concerns_high), "bad", "dashboard");
  if (f.av_count > 0) {
    add(fmt::format("{} anticipated variation(s) worth {} weighted", f.av_count, grouped_money(f.av_weighted)), "info",
        "dashboard");
  }
  auto rank = [](const Alert& a) { return a.level == "bad" ? 0 : a.level == "warn" ? 1 : 2; };
  // The sort must be stable, because equal ranks keep the order in which the rules above added
  // them. A level other than "bad" or "warn" ranks last.
  std::stable_sort(out.begin(), out.end(), [&](const Alert& a, const Alert& b) { return rank(a) < rank(b); });
  return out;
}

std::vector<Tile> dashboard_tiles(const ProjectFigures& f, bool single_project) {
  using Opt = std::optional<std::string>;
  auto tile = [](const char* key, const char* label, std::string value, const char* kind, Opt note, Opt window,
                 Opt level) {
    return Tile{key, label, std::move(value), kind, std::move(note), std::move(window), std::move(level)};
  };
  const Opt none;
  const bool overdue = f.overdue_amount > Decimal(0);
  // Same margin as the time alert. Without a time figure it is false, so the tile shows a dash and
  // carries no level.
  const bool behind = f.time_elapsed_pct && minus(*f.time_elapsed_pct, f.value_pct) > Decimal(10);
  // A figure that needs the variations shows none when they are missing.
  const std::string missing = missing_text(f.variations);
  const auto vo_money = [&](const Decimal& amount) { return missing.empty() ? money(amount) : std::string("\u2014"); };
  // The reason for missing variations replaces the tile's own note, so the pending tile does not
  // show a count beside a dash.
  const auto vo_note = [&](Opt note) { return missing.empty() ? note : Opt(missing); };
  std::vector<Tile> out;
  out.push_back(tile("original", "Original contract", money(f.original), "money", none, "boq", none));
  out.push_back(tile("approved", "Approved VOs", vo_money(f.approved_vos), "money", vo_note(none), "variations", none));
  out.push_back(tile("revised", "Revised contract", vo_money(f.revised), "money", vo_note(none), "boq", none));
  // Submitted means approved and pending together; it is derived here and not held in
  // ProjectFigures.
  out.push_back(tile("submitted", "VOs submitted", vo_money(plus(f.approved_vos, f.pending_vos)), "money",
                     vo_note(none), "variations", none));
  out.push_back(tile("pending", "VOs pending", vo_money(f.pending_vos), "money",
                     vo_note(fmt::format("{} VO(s)", f.vos_pending)), "variations",
                     f.vos_pending_old > 0 ? Opt("warn") : none));
  out.push_back(tile("latest_ipa", "Latest IPA", money(f.latest_applied), "money",
                     f.latest_ipa_no ? Opt(fmt::format("No. {}", *f.latest_ipa_no)) : none, "payment_applications",
                     none));
  out.push_back(tile("certified", "Certified to date", money(f.certified_to_date), "money",
                     fmt::format("{} % of revised", plain(f.value_pct)), "payment_applications", none));
  out.push_back(tile("paid", "Paid to date", money(f.paid_to_date), "money", none, "payment_log", none));
  out.push_back(tile("outstanding", "Outstanding", money(f.outstanding), "money",
                     overdue ? Opt(grouped_money(f.overdue_amount) + " overdue") : none, "payment_log",
                     overdue ? Opt("bad") : none));
  out.push_back(tile("retention", "Retention held", money(f.retention_held), "money",
                     "limit " + grouped_money(f.retention_limit_amount), "payment_applications", none));
  out.push_back(tile("advance", "Advance recovered", money(f.advance_recovered), "money",
                     "of " + grouped_money(f.advance_amount), "payment_applications", none));
  // Any CPI below 1 is "warn" here; the threshold that can make it "bad" applies only to the
  // alerts.
  out.push_back(tile("cpi", "CPI", f.cpi ? plain(*f.cpi) : "\u2014", "ratio", none, "curves",
                     f.cpi && *f.cpi < Decimal(1) ? Opt("warn") : none));
  out.push_back(tile("time", "Time elapsed / value",
                     fmt::format("{} / {} %", f.time_elapsed_pct ? plain(*f.time_elapsed_pct) : "\u2014",
                                 plain(f.value_pct)),
                     "pct", none, "curves", behind ? Opt("warn") : none));
  // With a single project this tile names no window; otherwise it points to the variations.
  out.push_back(tile("afc", "Anticipated final contract", vo_money(f.anticipated_final), "money", vo_note(none),
                     single_project ? none : Opt("variations"), none));
  out.push_back(tile("ew", "Early warnings open", std::to_string(f.ew_open), "count",
                     f.ew_open_high >= 1 ? Opt(fmt::format("{} high", f.ew_open_high)) : none, none,
                     f.ew_open_high >= 1 ? Opt("bad") : none));
  return out;
}

// Sentences are added in a fixed order. Those on the contract, progress, payment and retention
// always appear; the others depend on their figures.
std::vector<std::string> dashboard_narrative(const ProjectFigures& f, const std::vector<Alert>& alerts) {
  // An amount with its currency; a sum over several currencies has none.
  const auto m = [&](const Decimal& d) {
    return f.currency.empty() ? grouped_money(d) : fmt::format("{} {}", f.currency, grouped_money(d));
  };
  const auto missing = [](Missing why) {
    return why == Missing::NotAvailable ? "are not available to this profile" : "could not be read";
  };
  std::vector<std::string> out;
  // Without the variations only the original amount is stated, since the revised and approved
  // amounts derive from them.
  if (f.variations == Missing::None) {
    out.push_back(fmt::format("The original contract of {} stands at {} after {} of approved variations.",
                              m(f.original), m(f.revised), m(f.approved_vos)));
  } else {
    out.push_back(fmt::format("The original contract is {}; its variations {}.", m(f.original),
                              missing(f.variations)));
  }
  if (!f.time_elapsed_pct) {
    out.push_back(fmt::format("{}% of the contract value has been certified.", percent_text(f.value_pct)));
  } else {
    const Decimal& time = *f.time_elapsed_pct;
    // Three outcomes: with time at 50, a value of 39 is behind, 45 gets no remark because it lags
    // by ten points or less, and 50 or more is on or ahead of time.
    const char* suffix = minus(time, f.value_pct) > Decimal(10) ? ", so progress is behind time"
                         : f.value_pct >= time                   ? ", so progress is on or ahead of time"
                                                                 : "";
    out.push_back(fmt::format("{}% of the contract value has been certified against {}% of the time elapsed{}.",
                              percent_text(f.value_pct), percent_text(time), suffix));
  }
  if (f.latest_ipa_no) {
    // A certified amount decides first, whatever latest_submitted says; that flag only separates
    // an application awaiting certification from a draft.
    if (!f.latest_certified && f.latest_submitted) {
      out.push_back(fmt::format("The latest application (No. {}) claims {} and awaits certification.",
                                *f.latest_ipa_no, m(f.latest_applied)));
    } else if (!f.latest_certified) {
      out.push_back(fmt::format("The latest application (No. {}) is a draft of {}, not yet submitted.",
                                *f.latest_ipa_no, m(f.latest_applied)));
    } else {
      // An applied amount that rounds to 0.00 gives a share of zero instead of a huge percentage.
      // Ten places are kept in the division so that percent_text does the visible rounding: 90,000
      // certified of 120,000 reads as 75%.
      const Decimal share = round_2dp(f.latest_applied).is_zero()
                                ? Decimal()
                                : divided(times(*f.latest_certified, Decimal(100)), f.latest_applied, 10);
      out.push_back(fmt::format("The latest application (No. {}) claimed {} and {} was certified ({}%).",
                                *f.latest_ipa_no, m(f.latest_applied), m(*f.latest_certified),
                                percent_text(share)));
    }
  }
  out.push_back(fmt::format("{} has been paid; {} is outstanding{}.", m(f.paid_to_date), m(f.outstanding),
                            f.overdue_amount > Decimal(0)
                                ? fmt::format(", of which {} is overdue", m(f.overdue_amount))
                                : std::string()));
  if (f.vos_pending > 0) {
    out.push_back(fmt::format("{} variation(s) worth {} are pending approval.", f.vos_pending, m(f.pending_vos)));
  }
  if (f.sums_over > 0) {
    out.push_back(fmt::format("{} provisional or prime cost sum(s) are over their allowance.", f.sums_over));
  }
  if (f.cpi && !f.cpi->is_zero()) {
    out.push_back(fmt::format("The cost performance index is {}{}.", plain(*f.cpi),
                              *f.cpi < Decimal(1) ? ", meaning cost is running ahead of value" : ""));
  }
  out.push_back(fmt::format("Retention held is {} (limit {}) and {} of the {} advance has been recovered.",
                            m(f.retention_held), m(f.retention_limit_amount), m(f.advance_recovered),
                            m(f.advance_amount)));
  // Either a claimed amount or claimed days is enough, and the sentence then states all four
  // figures, zeros included.
  if (f.claims_claimed > Decimal(0) || f.eot_claimed_days > 0) {
    out.push_back(fmt::format("Claims of {} have been made ({} agreed); {} day(s) of extension claimed and {} granted.",
                              m(f.claims_claimed), m(f.claims_agreed), f.eot_claimed_days, f.eot_granted_days));
  }
  if (f.ew_open > 0) {
    out.push_back(fmt::format("{} early warning(s) are open{}.", f.ew_open,
                              f.ew_open_high >= 1 ? fmt::format(", {} of high likelihood", f.ew_open_high)
                                                  : std::string()));
  }
  // The anticipated final contract builds on the variations: not stated without them.
  if (f.variations == Missing::None && f.av_count == 0) {
    out.push_back(fmt::format("The anticipated final contract is {}.", m(f.anticipated_final)));
  } else if (f.variations == Missing::None) {
    out.push_back(fmt::format("With {} anticipated variation(s) weighted at {}, the anticipated final contract is {}.",
                              f.av_count, m(f.av_weighted), m(f.anticipated_final)));
  }
  if (f.concerns_high > 0) {
    out.push_back(fmt::format("{} high-severity area(s) of concern need attention.", f.concerns_high));
  }
  std::string bad;
  // Reads the alerts passed in, not f.alerts, and keeps their order. Two bad alerts give one
  // sentence of the form "Attention: first; second.", and none gives no sentence.
  for (const Alert& a : alerts) {
    if (a.level != "bad") continue;
    if (!bad.empty()) bad += "; ";
    bad += a.text;
  }
  if (!bad.empty()) out.push_back(fmt::format("Attention: {}.", bad));
  return out;
}

}  // namespace kv::dash
