/*
 * Works out certificate figures in one forward pass over the certificates, carrying deductions and
 * the cumulative net from each to the next, and then sums up the subcontract from them. Figures
 * are cumulative, and the amount of one certificate is the difference from the one before, so the
 * order of the certificates matters. The statement pairs certificates and figures by index and
 * must get figures made from the same basis.
 */
#include "domain/subcontracts/certificate.hpp"

#include <algorithm>


namespace kv {

namespace {

// Every rounding point: 2 places, ties away from zero.
Decimal to_cents(const Decimal& value) { return value.round_dp(2, Rounding::HalfAwayFromZero); }

// Multiplies before dividing and leaves the rounding to the caller.
Decimal pct(const Decimal& x, const Decimal& p) { return x * p / Decimal(100); }

// An unreadable date becomes the default date instead of a failure, so the comparison with the
// cutoff can still be made.
CalendarDate date_or_epoch(std::string_view text) { return read_date(text).value_or(CalendarDate{}); }

}  // namespace

Decimal sc_lines_value(const std::vector<ScBasisLine>& lines) {
  Decimal sum;
  for (const ScBasisLine& line : lines) sum += to_cents(line.qty * line.rate);
  return sum;
}

Decimal sc_basis_value(const ScCertBasis& basis) {
  return basis.agreed_value ? *basis.agreed_value : to_cents(sc_lines_value(basis.lines));
}

ScCertTerms sc_cert_terms(const ScCertBasis& basis, std::size_t index) {
  const ScBasisCert& cert = basis.certificates[index];
  // Both must be present: an issued certificate without stored terms falls back to the
  // subcontract's present ones.
  if (cert.issued && cert.issued_terms) return *cert.issued_terms;
  return ScCertTerms{basis.retention_pct, basis.retention_limit_pct, basis.recovery_pct, basis.vat_pct,
                     sc_basis_value(basis), basis.pay_days};
}

std::vector<ScCertFigures> sc_cert_figures(const ScCertBasis& basis) {
  const Decimal value = sc_basis_value(basis);
  std::vector<ScCertFigures> out;
  out.reserve(basis.certificates.size());
  Decimal ded_running;
  Decimal previous_net_cum;
  for (const ScBasisCert& cert : basis.certificates) {
    ScCertFigures f;
    const CalendarDate cutoff = date_or_epoch(cert.cutoff);
    Decimal advance_to_cutoff;
    for (const ScBasisPayment& p : basis.payments) {
      // Advances count by date up to and including the cutoff, whereas interim payments count by
      // their link to the certificate, whatever their date.
      if (p.type == "advance" && date_or_epoch(p.date) <= cutoff) advance_to_cutoff += p.amount;
      if (p.type == "interim" && p.cert_id == cert.id) f.interim_paid += p.amount;
    }
    if (cert.issued) {
      // The next assignment overwrites all of `f`, so the payments just summed are saved and put
      // back: they may arrive after issue.
      const Decimal paid = f.interim_paid;
      f = *cert.issued;
      f.interim_paid = paid;
      // Issued certificates still feed both running values, or the next one would lose their
      // deductions and pay their net again.
      ded_running += cert.ded;
      previous_net_cum = f.net_cum;
      out.push_back(f);
      continue;
    }
    Decimal work;
    // A line with no stored quantity adds nothing. The products are added exactly and rounded
    // once, after the loop.
    for (const ScBasisLine& line : basis.lines) {
      auto q = cert.qty_cum.find(line.id);
      if (q != cert.qty_cum.end()) work += q->second * line.rate;
    }
    f.a = to_cents(work);
    f.b = to_cents(cert.mos);
    f.c = f.a + f.b;
    f.ret = to_cents(pct(f.c, basis.retention_pct));
    // With a value of 100000 and a 5% limit the cap is 5000, so 10% of 60000 is held as 5000, not
    // 6000.
    if (basis.retention_limit_pct > Decimal(0)) f.ret = std::min(f.ret, to_cents(pct(value, basis.retention_limit_pct)));
    f.adv = to_cents(advance_to_cutoff);
    // Recovery stops at the advance paid: 5% of 60000 is 3000, but an advance of 2000 gives 2000.
    f.rec = f.adv <= Decimal(0) ? Decimal() : std::min(f.adv, to_cents(pct(f.c, basis.recovery_pct)));
    f.ded_cum = to_cents(ded_running + cert.ded);
    // The running sum stays unrounded: two deductions of 1.004 show as 2.01 in the second
    // certificate, not 2.00.
    ded_running += cert.ded;
    f.net_cum = to_cents(f.c - f.ret - f.rec - f.ded_cum);
    f.prev_net = to_cents(previous_net_cum);
    // A cumulative net of 53000 after 40000 gives 13000; it goes negative when the cumulative net
    // falls.
    f.net = f.net_cum - f.prev_net;
    f.vat = to_cents(pct(f.net, basis.vat_pct));
    f.due = f.net + f.vat;
    previous_net_cum = f.net_cum;
    out.push_back(f);
  }
  return out;
}

Decimal retention_balance(const Decimal& retention, const Decimal& released) {
  Decimal held = to_cents(retention - released);
  return held < Decimal(0) ? Decimal() : held;
}

ScStatement sc_statement(const ScCertBasis& basis, const std::vector<ScCertFigures>& figures,
                         const CalendarDate& today) {
  ScStatement s;
  s.lines_value = sc_lines_value(basis.lines);
  s.value = sc_basis_value(basis);
  Decimal latest_ret;
  // Searches from the last certificate back, since the latest certified or paid one already
  // includes the earlier work. When there is none, the certified amount and retention stay 0.
  // Testing before the decrement keeps the unsigned index from wrapping.
  for (std::size_t i = basis.certificates.size(); i-- > 0;) {
    const std::string& status = basis.certificates[i].status;
    if (status == "certified" || status == "paid") {
      s.certified = figures[i].c;
      latest_ret = figures[i].ret;
      break;
    }
  }
  Decimal interim, advance, released;
  for (const ScBasisPayment& p : basis.payments) {
    if (p.type == "interim") interim += p.amount;
    if (p.type == "advance") advance += p.amount;
    if (p.type == "retention") released += p.amount;
  }
  s.paid = to_cents(interim + advance + released);
  s.retention_held = retention_balance(latest_ret, released);
  s.advance_paid = to_cents(advance);
  for (std::size_t i = 0; i < basis.certificates.size() && !s.overdue; ++i) {
    const ScBasisCert& cert = basis.certificates[i];
    // Negative pay days count as 0, so a certificate is overdue from the day after its base date
    // at the earliest.
    const int pay_days = std::max(sc_cert_terms(basis, i).pay_days, 0);
    if (cert.status != "certified" || figures[i].interim_paid >= figures[i].due) continue;
    std::optional<CalendarDate> base;
    if (cert.certified_date) base = read_date(*cert.certified_date);
    if (!base) base = read_date(cert.cutoff);
    // With no readable date the count of days is 0, which never exceeds the pay days, so the
    // certificate is not overdue.
    if (!base) base = today;
    // Payment date (base + pay days) before today, without forming a date that
    // may lie past the calendar's range.
    s.overdue = static_cast<std::int64_t>(days_between(*base, today)) > pay_days;
  }
  return s;
}

}  // namespace kv
