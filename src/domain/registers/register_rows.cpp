/*
 * Checks register input for storing and completes stored rows for display, with values held as
 * text throughout. On the way in, check_register_inputs brings each filled column to one written
 * form. On the way out, complete_register_row computes the derived columns, merges them over the
 * stored ones and then has row_flag read the merged texts back. register_totals needs completed
 * rows, because it adds up computed money columns too. The day, the notice days and the price
 * weights come in through RegisterContext.
 */
#include "domain/registers/register_rows.hpp"

#include <fmt/format.h>

#include "base/stored_text.hpp"
#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"
#include "domain/registers/time_bar.hpp"

namespace kv {

// The weights are 0.15, 0.35, 0.15 and 0.35 and add up to 1, as check_price_weights demands of
// entered ones. The first is the fixed part; the others weigh labour, plant and materials in that
// order.
PriceWeights default_price_weights() {
  return {*Decimal::from_parts(15, 2), *Decimal::from_parts(35, 2), *Decimal::from_parts(15, 2),
          *Decimal::from_parts(35, 2)};
}

// Takes an optional sign and ASCII digits over the full 64-bit range. It does not trim, so " 5"
// has no value, while "+007" is 7.
std::optional<std::int64_t> read_whole_number(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    pos = 1;
  }
  // Catches both empty text and a sign on its own.
  if (pos == text.size()) return std::nullopt;
  unsigned __int128 magnitude = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + unsigned(c - '0');
    // Testing after each digit keeps the 128-bit value from overflowing, however long the text is.
    // The + 1 lets through 9223372036854775808, which is valid only with a minus sign.
    if (magnitude > (unsigned __int128)(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
  }
  if (!negative && magnitude > (unsigned __int128)std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  // Negated in 128 bits, since the magnitude of the smallest 64-bit number does not fit the signed
  // 64-bit type.
  if (negative) return static_cast<std::int64_t>(-static_cast<__int128>(magnitude));
  return static_cast<std::int64_t>(magnitude);
}

namespace {

const std::string* find_value(const RegisterValues& values, std::string_view key) {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

// Trimmed, "," dropped, then the plain or scientific decimal; none when blank or unreadable.
std::optional<Decimal> number_of(const RegisterValues& values, std::string_view key) {
  const std::string* text = find_value(values, key);
  if (!text) return std::nullopt;
  std::string_view number = trim_unicode(*text);
  // Declared outside the block because number may view it until the parse below.
  std::string cleaned;  // only a text with "," is copied
  if (number.find(',') != std::string_view::npos) {
    for (char c : number) {
      if (c != ',') cleaned += c;
    }
    number = cleaned;
  }
  // Tested after the commas are gone, so a lone "," counts as blank.
  if (number.empty()) return std::nullopt;
  auto d = parse_decimal(number);
  if (!d) return std::nullopt;
  return *d;
}

// For sums in which a missing part counts as nothing. Formulas that should stay blank without
// their input use number_of instead.
Decimal number_or_zero(const RegisterValues& values, std::string_view key) {
  return number_of(values, key).value_or(Decimal());
}

std::optional<std::chrono::sys_days> date_of(const RegisterValues& values, std::string_view key, bool trim) {
  const std::string* text = find_value(values, key);
  if (!text) return std::nullopt;
  return read_calendar_date(trim ? trim_unicode(*text) : std::string_view(*text));
}

std::string plain(const std::optional<Decimal>& d) { return d ? decimal_text(*d) : std::string(); }
std::string two_places(const std::optional<Decimal>& d) { return d ? decimal_text_2dp(*d) : std::string(); }

// The count is signed: an expiry three days before today gives "-3", which row_flag words as
// expired 3 days ago.
std::string days_between(std::optional<std::chrono::sys_days> later, std::optional<std::chrono::sys_days> earlier) {
  if (!later || !earlier) return {};
  return std::to_string((*later - *earlier).count());
}

// A missing factor or a failed multiplication travels on as no value, which plain and two_places
// write as empty text.
std::optional<Decimal> product(std::optional<Decimal> a, std::optional<Decimal> b) {
  if (!a || !b) return std::nullopt;
  return a->checked_mul(*b);
}

// Halves move away from zero on both sides: to two places 2.345 becomes 2.35 and -2.345 becomes
// -2.35.
std::optional<Decimal> rounded(std::optional<Decimal> d, int places) {
  if (!d) return std::nullopt;
  return d->round_dp(places, Rounding::HalfAwayFromZero);
}

// Pn and the adjustment of one price-adjustment row.
void price_adjustment(const RegisterValues& v, const PriceWeights& w, RegisterValues& out) {
  // Both entries exist before any early return, so a row that cannot be worked out shows blanks,
  // and older stored text under these keys is replaced.
  out["pn"] = "";
  out["adjustment"] = "";
  const std::pair<std::string_view, std::string_view> pairs[] = {{"ln", "lo"}, {"en", "eo"}, {"mn", "mo"}};
  // With the default weights and current/base of 110/100, 200/200 and 60/50, this is 0.15 + 0.35 ×
  // 1.1 + 0.15 × 1 + 0.35 × 1.2 = 1.105. A value of 10000 then gives an adjustment of 1050.00.
  std::optional<Decimal> pn = w[0];
  for (int i = 0; i < 3; ++i) {
    auto current = number_of(v, pairs[i].first);
    auto base = number_of(v, pairs[i].second);
    if (!current || !base || base->is_zero()) return;
    // A base such as 0.004, which rounds to 0.00, counts as a ratio of 0 instead of a huge
    // quotient. A base of exactly zero has already left the row blank above.
    std::optional<Decimal> ratio =
        base->round_dp(2, Rounding::HalfAwayFromZero).is_zero() ? std::optional<Decimal>(Decimal()) : current->checked_div(*base);
    auto term = product(w[i + 1], ratio);
    pn = pn && term ? pn->checked_add(*term) : std::nullopt;
  }
  if (!pn) return;
  // Rounded before it is used, so the adjustment agrees with the factor on display: 1.10496
  // becomes 1.1050, and 10000 gives 1050.00, not 1049.60.
  Decimal factor = pn->round_dp(4, Rounding::HalfAwayFromZero);
  out["pn"] = decimal_text(factor);
  auto less_one = factor.checked_sub(Decimal(1));
  out["adjustment"] = two_places(rounded(less_one ? number_or_zero(v, "value").checked_mul(*less_one) : std::nullopt, 2));
}

}  // namespace

// Only computed columns are returned. A register without any, or an unknown key, gives an empty
// map.
RegisterValues register_computed_values(std::string_view key, const RegisterValues& v, const RegisterContext& ctx) {
  RegisterValues out;
  if (key == "risk") {
    // Written without fixed decimals because row_flag reads the score back as a whole number: 3 ×
    // 5 must be "15", not "15.00".
    out["score"] = plain(product(number_of(v, "p"), number_of(v, "i")));
    auto impact = number_of(v, "impact");
    auto prob = number_of(v, "prob");
    std::optional<Decimal> emv;
    if (impact && prob) {
      // Multiplying first leaves one rounding, in the division: 1250 × 33 / 100 = 412.50.
      if (auto p = impact->checked_mul(*prob)) emv = p->checked_div(Decimal(100), 2, Rounding::HalfAwayFromZero);
    }
    out["emv"] = two_places(emv);
  } else if (key == "claims") {
    auto event = date_of(v, "event_date", true);
    auto bar = event ? time_bar_date(*event, ctx.notice_days) : std::nullopt;
    out["time_bar"] = bar ? calendar_date_text(*bar) : std::string();
  } else if (key == "bonds") {
    out["days_to_expiry"] = days_between(date_of(v, "expiry", true), ctx.today);
  } else if (key == "tenders") {
    out["days_to_close"] = days_between(date_of(v, "closing", true), ctx.today);
  } else if (key == "clarifications") {
    auto raised = date_of(v, "raised", true);
    auto answered = date_of(v, "answered", true);
    // Without a readable answered date the count runs on to today; without a raised date it stays
    // blank.
    out["days_open"] = days_between(answered ? answered : std::optional(ctx.today), raised);
  } else if (key == "dayworks") {
    auto sum = number_or_zero(v, "labour").checked_add(number_or_zero(v, "plant"));
    if (sum) sum = sum->checked_add(number_or_zero(v, "materials"));
    // With labour 500, plant 300, materials 200 and an add-on of 10, the total is 1000 × 110 / 100
    // = 1100.00.
    auto factor = Decimal(100).checked_add(number_or_zero(v, "addon"));
    std::optional<Decimal> total;
    if (sum && factor) {
      if (auto p = sum->checked_mul(*factor)) total = p->checked_div(Decimal(100), 2, Rounding::HalfAwayFromZero);
    }
    out["total"] = two_places(total);
  } else if (key == "commitments") {
    // Invoicing more than was committed shows as a negative amount: 100 less 120 gives -20.00.
    out["uninvoiced"] = two_places(rounded(number_or_zero(v, "committed").checked_sub(number_or_zero(v, "invoiced")), 2));
  } else if (key == "priceadj") {
    price_adjustment(v, ctx.weights, out);
  }
  return out;
}

namespace {

struct Flag {
  std::string text;
  std::string_view level;
};

// A blank computed text has no whole number, so the flags that depend on it are not raised.
std::optional<std::int64_t> whole(const RegisterValues& v, std::string_view key) {
  const std::string* text = find_value(v, key);
  return text ? read_whole_number(*text) : std::nullopt;
}

std::optional<Flag> row_flag(std::string_view key, const RegisterValues& v, std::string_view status,
                             const RegisterContext& ctx) {
  if (key == "risk") {
    auto score = whole(v, "score");
    const std::string* type = find_value(v, "type");
    // A row without a type counts as a risk, while an opportunity is not flagged. 3 × 5 reaches
    // the limit, 3 × 4 does not.
    if (score && *score >= 15 && (!type || *type == "Risk") && status != "Closed") return Flag{"High risk", "bad"};
  } else if (key == "claims") {
    auto result = time_bar(date_of(v, "event_date", false), date_of(v, "notice_date", false), ctx.notice_days, ctx.today);
    switch (result.bar.state) {
      case TimeBar::State::Late:
        return Flag{fmt::format("Notice given {} day(s) after the time-bar", result.bar.days), "bad"};
      case TimeBar::State::Open:
        // Seven days or fewer is a warning; from eight on it is information.
        return Flag{fmt::format("Notice due in {} day(s)", result.bar.days), result.bar.days < 8 ? "warn" : "info"};
      case TimeBar::State::Barred:
        // A closed or rejected claim is no longer reported as barred. The late and open cases
        // above do not look at the status.
        if (status != "Closed" && status != "Rejected") {
          return Flag{fmt::format("Time-barred {} day(s) ago \u2014 no notice given", result.bar.days), "bad"};
        }
        break;
      default:
        break;
    }
  } else if (key == "bonds") {
    auto d = whole(v, "days_to_expiry");
    if (d && status != "Expired" && status != "Released") {
      if (*d < 0) return Flag{fmt::format("Expired {} day(s) ago", -*d), "bad"};
      // The day of expiry itself lands here as 0 days; 31 days or more gives no flag.
      if (*d <= 30) return Flag{fmt::format("Expires in {} day(s)", *d), "warn"};
    }
  } else if (key == "tenders") {
    auto d = whole(v, "days_to_close");
    // A closing date already past gives no flag, nor does a tender that has been submitted or
    // decided.
    if (d && *d >= 0 && *d <= 7 && (status == "Received" || status == "Pricing")) {
      return Flag{fmt::format("Closes in {} day(s)", *d), "warn"};
    }
  } else if (key == "clarifications") {
    auto d = whole(v, "days_open");
    // 14 days pass without a flag; 15 is the first count that raises one.
    if (d && *d > 14 && status == "Open") return Flag{fmt::format("Open for {} days", *d), "warn"};
  }
  return std::nullopt;
}

}  // namespace

RegisterRowView complete_register_row(std::int32_t id, std::string ref, std::string status, RegisterValues stored,
                                      std::string_view key, const RegisterContext& context) {
  // ref, status and stored are moved from here, so the code below must read them through row.
  RegisterRowView row{id, std::move(ref), std::move(status), std::move(stored), std::nullopt, std::nullopt};
  // A computed entry a stored value already names replaces its text.
  RegisterValues computed = register_computed_values(key, row.values, context);
  row.values.reserve(row.values.size() + computed.size());
  for (auto& [k, text] : computed) row.values.insert_or_assign(std::move(k), std::move(text));
  // Must follow the merge, since row_flag looks up computed entries such as score and
  // days_to_expiry in the row.
  if (auto flag = row_flag(key, row.values, row.status, context)) {
    row.flag = std::move(flag->text);
    row.flag_level = std::string(flag->level);
  }
  return row;
}

// Every money column gets an entry, a zero sum when there are no rows. If an addition fails the
// sum stays empty, so the total is blank instead of partial.
RegisterValues register_totals(const RegisterDef& def, const std::vector<RegisterRowView>& rows) {
  RegisterValues totals;
  for (const ColDef& c : def.cols) {
    if (c.kind != ColKind::Money) continue;
    std::optional<Decimal> sum = Decimal();
    for (const RegisterRowView& row : rows) {
      const std::string* text = find_value(row.values, c.key);
      if (!text || !sum) continue;
      // Blank or unreadable texts are left out of the sum and do not spoil it.
      if (auto d = parse_decimal(*text)) sum = sum->checked_add(*d);
    }
    totals[std::string(c.key)] = sum ? decimal_text_2dp(*sum) : std::string();
  }
  return totals;
}

namespace {

// Expects trimmed text that is not empty, and returns the form in which it is stored.
Result<std::string> canonical_input(const ColDef& c, std::string_view text) {
  switch (c.kind) {
    case ColKind::Number:
    case ColKind::Money:
    case ColKind::Pct: {
      Decimal d = KV_TRY(parse_number_field(text, c.label));
      if (c.kind == ColKind::Money) return decimal_text_2dp(d);
      // Both ends are allowed: 0 and 1000 pass, -1 and 1000.5 fail.
      if (c.kind == ColKind::Pct && (d.is_negative() || d > Decimal(1000))) {
        return fail(CommandError::invalid(fmt::format("{} must be a percentage.", c.label)));
      }
      return decimal_text(d);
    }
    case ColKind::Date:
      if (auto day = read_calendar_date(text)) return calendar_date_text(*day);
      return fail(CommandError::invalid(fmt::format("{} must be a date (YYYY-MM-DD).", c.label)));
    case ColKind::Int:
      // Writing the number out again drops a plus sign and leading zeros: "+007" is stored as "7".
      if (auto n = read_whole_number(text)) return std::to_string(*n);
      return fail(CommandError::invalid(fmt::format("{} must be a whole number.", c.label)));
    case ColKind::Select:
      for (std::string_view option : c.options) {
        if (option == text) return std::string(text);
      }
      return fail(CommandError::invalid(fmt::format("Choose a value for {}.", c.label)));
    default:
      return std::string(text);
  }
}

}  // namespace

// Walks the definition, not the input, so unknown keys drop out without an error, as do computed
// columns. A blank value is stored as no entry at all, and the first bad value fails the whole
// set.
Result<RegisterValues> check_register_inputs(const RegisterDef& def, const RegisterValues& inputs) {
  RegisterValues checked;
  for (const ColDef& c : def.cols) {
    if (c.computed) continue;
    const std::string* raw = find_value(inputs, c.key);
    if (!raw) continue;
    std::string_view text = trim_unicode(*raw);
    if (text.empty()) continue;
    KV_CHECK(check_cell_chars(text, c.label));
    checked[std::string(c.key)] = KV_TRY(canonical_input(c, text));
  }
  return checked;
}

Result<void> check_register_status(const RegisterDef& def, std::string_view status) {
  // An empty status is accepted, so a caller that needs one must supply it.
  if (status.empty()) return ok();
  for (std::string_view s : def.statuses) {
    if (s == status) return ok();
  }
  return fail(CommandError::invalid("Choose a status."));
}

std::optional<std::string> register_row_date(const RegisterDef& def, const RegisterValues& checked) {
  for (const ColDef& c : def.cols) {
    if (c.kind != ColKind::Date || c.computed) continue;
    if (const std::string* v = find_value(checked, c.key)) return *v;
    // Stops at the first date column even when it is blank: a claim with a notice date but no
    // event date has no row date.
    return std::nullopt;
  }
  return std::nullopt;
}

// The number is padded to three digits and grows beyond that: "R-" gives R-007 and R-1234.
std::string register_ref(std::string_view prefix, std::int64_t number) {
  return fmt::format("{}{:03}", prefix, number);
}

Result<PriceWeights> check_price_weights(const std::array<std::string, 4>& texts) {
  static constexpr std::string_view kLetters[] = {"a", "b", "c", "d"};
  PriceWeights w;
  for (int i = 0; i < 4; ++i) w[i] = KV_TRY(parse_number_field(texts[i], kLetters[i]));
  // Signs are tested separately because the sum alone would accept 1.5 and -0.5.
  for (const Decimal& d : w) {
    if (d.is_negative()) return fail(CommandError::invalid("Weights cannot be negative."));
  }
  std::optional<Decimal> sum = w[0];
  for (int i = 1; i < 4 && sum; ++i) sum = sum->checked_add(w[i]);
  // The comparison is exact: 0.25 four times passes, while 0.33 three times and 0 adds up to 0.99
  // and is refused. A sum that could not be formed is refused too.
  if (!sum || *sum != Decimal(1)) return fail(CommandError::invalid("The weights a + b + c + d must add up to 1."));
  return w;
}

}  // namespace kv
