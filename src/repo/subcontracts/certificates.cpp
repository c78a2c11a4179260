/*
 * Loads a subcontract's terms, lines, certificates, quantities and payments into one basis for the
 * domain code to compute figures from, and keeps the figures a certificate is certified with.
 * store_sc_issued writes them as JSON with the line rates and terms, and load_sc_cert_basis reads
 * them back for certified and paid certificates. Both name a line by place_key while walking the
 * lines by sort and id, so that order and the key's form have to stay alike on both sides. The
 * paid state is worked out from the same basis.
 */
#include "repo/subcontracts/certificates.hpp"

#include <charconv>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/type_desc.hpp"
#include "domain/boq/amounts.hpp"
#include "repo/issued_figures.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// These names are the JSON keys for both writing and reading, so renaming one would break the
// match with records already stored.
constexpr FigureField<ScCertFigures> kFigures[] = {
    {"a", &ScCertFigures::a},           {"b", &ScCertFigures::b},
    {"c", &ScCertFigures::c},           {"ret", &ScCertFigures::ret},
    {"adv", &ScCertFigures::adv},       {"rec", &ScCertFigures::rec},
    {"dedCum", &ScCertFigures::ded_cum}, {"netCum", &ScCertFigures::net_cum},
    {"prevNet", &ScCertFigures::prev_net}, {"net", &ScCertFigures::net},
    {"vat", &ScCertFigures::vat},       {"due", &ScCertFigures::due}};

// pay_days is absent because it is a count of days and not a decimal; it is written and read
// separately as "payDays".
constexpr FigureField<ScCertTerms> kTerms[] = {{"retentionPct", &ScCertTerms::retention_pct},
                                               {"retentionLimitPct", &ScCertTerms::retention_limit_pct},
                                               {"recoveryPct", &ScCertTerms::recovery_pct},
                                               {"vatPct", &ScCertTerms::vat_pct},
                                               {"value", &ScCertTerms::value}};

// The key of a line's place among the lines read in order of place: the
// place itself, and for a further line at the same place (lines added on
// both sides of a merge) the place and its count there.
std::string place_key(std::int64_t place, std::optional<std::int64_t>& last_place, std::int64_t& same) {
  // Places 3, 3, 3, 5 give "3", "3.1", "3.2", "5". Equal places have to arrive one after another,
  // and the caller keeps last_place and same between calls, starting with none and 0. An empty
  // last_place equals no number, so the first line gets its bare place.
  same = place == last_place ? same + 1 : 0;
  last_place = place;
  return same ? fmt::format("{}.{}", place, same) : std::to_string(place);
}

// The issued figures, line rates and terms into `cert`; text that does not
// read leaves it following its lines. The rates are kept by the lines' places in
// the subcontract (`sort`, set once and kept by copies), `line_at` giving the
// live line at each place.
void read_sc_issued(std::string_view text, const std::map<std::string, std::int32_t, std::less<>>& line_at,
                    std::int32_t live_pay_days, ScBasisCert& cert) {
  const Json value = read_issued_object(text);
  if (!value.is_object() || !value.contains("figures") || !value.contains("rates")) return;
  auto figures = figures_from<ScCertFigures>(value["figures"], kFigures);
  const Json& rates = value["rates"];
  if (!figures || !rates.is_object()) return;
  // Rates are gathered aside and `cert` is set only after every key and rate has read, so one bad
  // entry leaves it without any issued values, not with half of them.
  std::map<std::int32_t, Decimal> read_rates;
  for (const auto& [key, rate] : rates.items()) {
    // "place", or "place.n" for the n-th further line at one place.
    std::int64_t place = 0, nth = 0;
    const char* last = key.data() + key.size();
    std::from_chars_result at = std::from_chars(key.data(), last, place);
    // "12.3" stops at the dot with place 12 and then reads 3. "12x" stops before the end and "12."
    // has no digits after the dot, so both reject the record. The numbers only prove the key's
    // form; the lookup uses its text.
    if (at.ec == std::errc() && at.ptr != last && *at.ptr == '.') at = std::from_chars(at.ptr + 1, last, nth);
    auto read = stored_figure(rate);
    if (at.ec != std::errc() || at.ptr != last || !read) return;
    // A key without a live line, such as one for a line deleted since, is passed over, and the
    // other rates still count.
    if (auto line = line_at.find(key); line != line_at.end()) read_rates[line->second] = *read;
  }
  cert.issued = *figures;
  cert.issued_rates = std::move(read_rates);
  if (value.contains("terms")) {
    const Json& kept = value["terms"];
    if (auto terms = figures_from<ScCertTerms>(kept, kTerms)) {
      // A record kept before the days to pay were takes those of the subcontract.
      auto days = kept.contains("payDays") ? stored_days(kept["payDays"]) : std::optional<std::int32_t>(live_pay_days);
      // Days that are present but do not read leave the terms unset, while the figures and rates
      // already taken stay.
      if (days) {
        terms->pay_days = *days;
        cert.issued_terms = *terms;
      }
    }
  }
}

}  // namespace

constexpr std::string_view kSetIssued = "UPDATE sc_certificates SET issued = ?2 WHERE id = ?1";
constexpr std::string_view kLinePlaces =
    "SELECT id, sort FROM subcontract_lines WHERE subcontract_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";

// Computes the figures of all the subcontract's live certificates and stores those of the one
// asked for. It writes only the `issued` column; certify_sc_cert sets the status afterwards.
Result<void> store_sc_issued(Connection& conn, std::int32_t cert_id) {
  const std::int32_t subcontract_id = KV_TRY(sc_cert_subcontract(conn, cert_id));
  const ScCertData data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  const ScCertBasis& b = data.basis;
  const std::vector<ScCertFigures> figures = sc_cert_figures(b);
  for (std::size_t i = 0; i < b.certificates.size(); ++i) {
    // The index is shared: figures[i] belongs to certificates[i], and sc_cert_terms takes the same
    // i.
    if (b.certificates[i].id != cert_id) continue;
    std::map<std::int32_t, std::string> place_of;
    // The basis lines carry no place, so the places are read again. The filter and order match
    // kBasisLines, so each line gets the key that the loader will later give it.
    Statement places = KV_TRY(bound(conn, kLinePlaces, subcontract_id));
    std::optional<std::int64_t> last_place;
    std::int64_t same = 0;
    while (KV_TRY(next_row(places))) {
      place_of[places.column_int32(0)] = place_key(places.column_int64(1), last_place, same);
    }
    Json rates = Json::object();
    for (const ScBasisLine& line : b.lines) rates[place_of[line.id]] = decimal_text(line.rate);
    const ScCertTerms terms = sc_cert_terms(b, i);
    Json kept_terms = figures_json<ScCertTerms>(terms, kTerms);
    // The days are stored as text and read back through stored_days.
    kept_terms["payDays"] = std::to_string(terms.pay_days);
    const Json issued{{"figures", figures_json<ScCertFigures>(figures[i], kFigures)},
                      {"rates", std::move(rates)},
                      {"terms", std::move(kept_terms)}};
    return execute(conn, kSetIssued, cert_id, issued.dump());
  }
  return fail(CommandError::not_found(kScCertNotFound));
}

constexpr std::string_view kCertSubcontract =
    "SELECT subcontract_id FROM sc_certificates WHERE id = ?1 AND deleted_at IS NULL";

// Also serves as the check that a certificate is live, since a deleted one is reported as not
// found.
Result<std::int32_t> sc_cert_subcontract(Connection& conn, std::int32_t cert_id) {
  Statement stmt = KV_TRY(bound(conn, kCertSubcontract, cert_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kScCertNotFound));
  return stmt.column_int32(0);
}

constexpr std::string_view kBasisTerms =
    "SELECT retention_pct_s, retention_limit_pct_s, recovery_pct_s, vat_pct_s, value_c, pay_days "
    "FROM subcontracts WHERE id = ?1";
constexpr std::string_view kBasisLines =
    "SELECT id, qty_s, rate_s, sort FROM subcontract_lines WHERE subcontract_id = ?1 AND deleted_at IS NULL "
    "ORDER BY sort, id";
constexpr std::string_view kBasisCerts =
    "SELECT id, no, cutoff, status, mos_c, ded_c, certified_date, ref, ded_note, submitted_date, issued "
    "FROM sc_certificates WHERE subcontract_id = ?1 AND deleted_at IS NULL ORDER BY no";
constexpr std::string_view kBasisQuantities =
    "SELECT q.cert_id, q.line_id, q.qty_cum_s FROM sc_certificate_quantities q "
    "JOIN sc_certificates c ON c.id = q.cert_id WHERE c.subcontract_id = ?1 AND c.deleted_at IS NULL";
constexpr std::string_view kBasisPayments =
    "SELECT type, date, amount_c, cert_id FROM sc_payments WHERE subcontract_id = ?1 AND deleted_at IS NULL "
    "ORDER BY date, id";

// The order of the reads matters. Reading an issued record needs the line keys and the days to
// pay, so terms and lines come before certificates; quantities need the index of each certificate,
// so they come after.
Result<ScCertData> load_sc_cert_basis(Connection& conn, std::int32_t subcontract_id) {
  ScCertData data;
  ScCertBasis& b = data.basis;
  {
    Statement terms = KV_TRY(single(conn, kBasisTerms, subcontract_id));
    b.retention_pct = Decimal::from_s(terms.column_int64(0));
    b.retention_limit_pct = Decimal::from_s(terms.column_int64(1));
    b.recovery_pct = Decimal::from_s(terms.column_int64(2));
    b.vat_pct = Decimal::from_s(terms.column_int64(3));
    // A NULL value leaves agreed_value unset, which keeps "none agreed" apart from an agreed value
    // of zero.
    if (!terms.is_null(4)) b.agreed_value = Decimal::from_c(terms.column_int64(4));
    b.pay_days = terms.column_int32(5);
  }
  Statement lines = KV_TRY(bound(conn, kBasisLines, subcontract_id));
  std::map<std::string, std::int32_t, std::less<>> line_at;  // place key -> line id
  std::optional<std::int64_t> last_place;
  std::int64_t same = 0;
  while (KV_TRY(next_row(lines))) {
    b.lines.push_back({lines.column_int32(0), Decimal::from_s(lines.column_int64(1)),
                       Decimal::from_s(lines.column_int64(2))});
    line_at.emplace(place_key(lines.column_int64(3), last_place, same), lines.column_int32(0));
  }
  // Maps a certificate's id to its index in b.certificates, because the quantity rows arrive in no
  // fixed order.
  std::map<std::int32_t, std::size_t> position;
  Statement certs = KV_TRY(bound(conn, kBasisCerts, subcontract_id));
  while (KV_TRY(next_row(certs))) {
    ScBasisCert cert;
    cert.id = certs.column_int32(0);
    cert.no = certs.column_int32(1);
    cert.cutoff = certs.column_text(2);
    cert.status = certs.column_text(3);
    cert.mos = Decimal::from_c(certs.column_int64(4));
    cert.ded = Decimal::from_c(certs.column_int64(5));
    cert.certified_date = certs.column_opt_text(6);
    // A draft or submitted certificate follows its live lines even if the column holds text.
    if (!certs.is_null(10) && (cert.status == "certified" || cert.status == "paid")) {
      read_sc_issued(certs.column_text(10), line_at, b.pay_days, cert);
    }
    position[cert.id] = b.certificates.size();
    b.certificates.push_back(std::move(cert));
    // Pushed once per certificate, so data.texts and b.certificates share their indexes.
    data.texts.push_back({certs.column_text(7), certs.column_text(8), certs.column_opt_text(9),
                          certs.column_int64(4), certs.column_int64(5)});
  }
  Statement qty = KV_TRY(bound(conn, kBasisQuantities, subcontract_id));
  while (KV_TRY(next_row(qty))) {
    auto at = position.find(qty.column_int32(0));
    if (at != position.end()) {
      b.certificates[at->second].qty_cum[qty.column_int32(1)] = Decimal::from_s(qty.column_int64(2));
    }
  }
  Statement pays = KV_TRY(bound(conn, kBasisPayments, subcontract_id));
  while (KV_TRY(next_row(pays))) {
    b.payments.push_back({pays.column_text(0), pays.column_text(1), Decimal::from_c(pays.column_int64(2)),
                          pays.column_opt_int32(3)});
  }
  return data;
}

constexpr std::string_view kCertQuantities =
    "SELECT line_id, qty_cum_s FROM sc_certificate_quantities WHERE cert_id = ?1";

Result<std::map<std::int32_t, Decimal>> load_sc_cert_quantities(Connection& conn, std::int32_t cert_id) {
  std::map<std::int32_t, Decimal> out;
  Statement stmt = KV_TRY(bound(conn, kCertQuantities, cert_id));
  while (KV_TRY(next_row(stmt))) out[stmt.column_int32(0)] = Decimal::from_s(stmt.column_int64(1));
  return out;
}

// The LEFT JOIN keeps lines that have no BOQ item; their item ref and item rate are then none.
constexpr std::string_view kScLines =
    "SELECT l.id, l.boq_item_id, i.ref, l.sub_item_code, l.description, l.unit, l.qty_s, l.rate_s, l.split_pct_s, "
    "l.split_qty_s, i.rate_s\n         FROM subcontract_lines l LEFT JOIN boq_items i ON i.id = l.boq_item_id "
    "WHERE l.subcontract_id = ?1 AND l.deleted_at IS NULL ORDER BY l.sort, l.id";

Result<std::vector<ScLine>> load_sc_lines(Connection& conn, std::int32_t subcontract_id) {
  std::vector<ScLine> out;
  Statement stmt = KV_TRY(bound(conn, kScLines, subcontract_id));
  while (KV_TRY(next_row(stmt))) {
    ScLine& line = out.emplace_back(ScLine{stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_opt_text(2),
                                           stmt.column_text(3), stmt.column_text(4), stmt.column_text(5),
                                           stmt.column_int64(6), stmt.column_int64(7), stmt.column_opt_int64(8),
                                           stmt.column_opt_int64(9), stmt.column_opt_int64(10)});
    // Exact halves move away from zero: 2.5 × 0.33 = 0.825 becomes 0.83, and -0.825 becomes -0.83.
    line.amount = (Decimal::from_s(line.qty_s) * Decimal::from_s(line.rate_s)).round_dp(2, Rounding::HalfAwayFromZero);
  }
  return out;
}

constexpr std::string_view kScPayments =
    "SELECT id, type, date, amount_c, cert_id, ref FROM sc_payments WHERE subcontract_id = ?1 AND deleted_at IS NULL "
    "ORDER BY date, id";

Result<std::vector<ScPaymentRow>> load_sc_payments(Connection& conn, std::int32_t subcontract_id) {
  Statement stmt = KV_TRY(bound(conn, kScPayments, subcontract_id));
  return read_rows<ScPaymentRow>(stmt);
}

namespace {
const TypeRegistration kScLineType{described_type<ScLine>()};
const RecordTwin kScPaymentRowTwin{twin_of<ScPaymentRow>()};
}  // namespace

// Leaves updated_at and `issued` as they are.
constexpr std::string_view kSetCertStatus = "UPDATE sc_certificates SET status = ?2 WHERE id = ?1";

namespace {

// Tries each product of quantity and rate first, so a line beyond the range fails by itself, and
// then runs the whole computation inside within_decimal_range.
Result<std::vector<ScCertFigures>> computable_figures(const ScCertBasis& basis) {
  // The pointers refer into basis.lines, which is const here and outlives the map.
  std::unordered_map<std::int32_t, const Decimal*> rates;
  for (const ScBasisLine& line : basis.lines) {
    KV_TRY(boq::line_amount(line.qty, line.rate));
    rates.emplace(line.id, &line.rate);
  }
  for (const ScBasisCert& cert : basis.certificates) {
    for (const auto& [line_id, qty] : cert.qty_cum) {
      // Quantities of deleted lines stay stored but have no rate in the basis, so they are
      // skipped.
      if (auto rate = rates.find(line_id); rate != rates.end()) KV_TRY(boq::line_amount(qty, *rate->second));
    }
  }
  return boq::within_decimal_range([&] {
    std::vector<ScCertFigures> figures = sc_cert_figures(basis);
    // Run only to see whether the statement can be computed. Its result is dropped, so an empty
    // date will do.
    sc_statement(basis, figures, CalendarDate{});
    return figures;
  });
}

}  // namespace

// Computes everything and keeps nothing: the outcome is just success or the error.
Result<void> check_sc_figures_computable(Connection& conn, std::int32_t subcontract_id) {
  KV_TRY(computable_figures(KV_TRY(load_sc_cert_basis(conn, subcontract_id)).basis));
  return ok();
}

Result<void> refresh_sc_cert_paid_state(Connection& conn, std::int32_t subcontract_id) {
  ScCertData data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  // All figures are computed before the first status is written, so a figure out of range changes
  // no status.
  const std::vector<ScCertFigures> figures = KV_TRY(computable_figures(data.basis));
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const ScBasisCert& cert = data.basis.certificates[i];
    if (cert.status != "certified" && cert.status != "paid") continue;
    const ScCertFigures& f = figures[i];
    // With 1,000.00 due, 1,000.00 paid gives "paid" and 999.99 gives "certified", so a paid
    // certificate falls back when a payment shrinks or goes. The second condition keeps a
    // certificate with nothing due from counting as paid, since 0 >= 0 holds.
    std::string target = f.interim_paid >= f.due && f.due > Decimal(0) ? "paid" : "certified";
    // Writes only real changes. The loader reads `issued` in both states, so the switch does not
    // cut a certificate off from its kept figures.
    if (target != cert.status) KV_CHECK(execute(conn, kSetCertStatus, cert.id, target));
  }
  return ok();
}

}  // namespace kv
