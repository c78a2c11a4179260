#pragma once
// The arithmetic of subcontract certificates: the lettered figures of every
// certificate and the running figures of a whole subcontract, from its terms,
// lines, certificates and payments. Every view recomputes them, except for a
// certificate that keeps the figures it was issued with. Exact decimals,
// rounded to 2 places (ties away from zero) only where noted.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/valuation/calendar.hpp"

namespace kv {

struct ScBasisLine {
  std::int32_t id = 0;
  Decimal qty;
  Decimal rate;
};

struct ScCertFigures {
  Decimal a, b, c, ret, adv, rec, ded_cum, net_cum, prev_net, net, vat, due;
  Decimal interim_paid;  // interim payments linked to the certificate, whatever their dates
};

// The terms a certificate's figures are worked out with: the percentages,
// the value its retention limit is taken of and the days to pay it.
struct ScCertTerms {
  Decimal retention_pct;
  Decimal retention_limit_pct;  // 0 or below: no cap
  Decimal recovery_pct;
  Decimal vat_pct;
  Decimal value;
  std::int32_t pay_days = 0;
};

struct ScBasisCert {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
  Decimal mos;
  Decimal ded;
  std::optional<std::string> certified_date;
  std::map<std::int32_t, Decimal> qty_cum;  // line id -> cumulative quantity, as stored
  // A certified or paid certificate keeps the figures (interim paid aside)
  // and line rates it was issued with until it is reopened.
  std::optional<ScCertFigures> issued;
  std::map<std::int32_t, Decimal> issued_rates;  // line id -> rate as issued
  std::optional<ScCertTerms> issued_terms;        // the terms as issued
};

struct ScBasisPayment {
  std::string type;  // advance, interim, retention
  std::string date;
  Decimal amount;
  std::optional<std::int32_t> cert_id;
};

struct ScCertBasis {
  Decimal retention_pct;
  Decimal retention_limit_pct;  // 0 or below: no cap
  Decimal recovery_pct;
  Decimal vat_pct;
  std::optional<Decimal> agreed_value;  // none: the sum of the line amounts
  std::int32_t pay_days = 0;
  std::vector<ScBasisLine> lines;        // live lines by sort, id
  std::vector<ScBasisCert> certificates;  // live certificates by number
  std::vector<ScBasisPayment> payments;   // live payments by date, id
};

struct ScStatement {
  Decimal value;
  Decimal lines_value;
  Decimal certified;
  Decimal paid;
  Decimal retention_held;
  Decimal advance_paid;
  bool overdue = false;
};

// Each line's quantity × rate rounded, then added.
Decimal sc_lines_value(const std::vector<ScBasisLine>& lines);

// The agreed value, else the sum of the line amounts.
Decimal sc_basis_value(const ScCertBasis& basis);

// The terms of the certificate at `index`: those it was issued with while it
// keeps them, else the subcontract's own now.
ScCertTerms sc_cert_terms(const ScCertBasis& basis, std::size_t index);

// One entry per certificate of the basis, in its order, whatever the status.
std::vector<ScCertFigures> sc_cert_figures(const ScCertBasis& basis);

// Retention less what was released, never below 0.
Decimal retention_balance(const Decimal& retention, const Decimal& released);

// The running figures of the subcontract on `today`.
ScStatement sc_statement(const ScCertBasis& basis, const std::vector<ScCertFigures>& figures,
                         const CalendarDate& today);

// The terms a certificate is worked out with (as issued while it keeps them).
template <>
struct Describe<ScCertTerms> {
  using T = ScCertTerms;
  using Exact = AsText<decimal_text>;
  static constexpr std::string_view path = "repo::subcontract::ScCertTerms";
  static constexpr auto fields = std::tuple{Field{"retentionPct", &T::retention_pct, {}, Exact{}},
                                            Field{"retentionLimitPct", &T::retention_limit_pct, {}, Exact{}},
                                            Field{"recoveryPct", &T::recovery_pct, {}, Exact{}},
                                            Field{"vatPct", &T::vat_pct, {}, Exact{}},
                                            Field{"value", &T::value, {}, AsText<decimal_text_2dp>{}},
                                            Field{"payDays", &T::pay_days}};
};

}  // namespace kv
