#pragma once
// The read-only records of the subcontract window built from one basis: the
// list line of a subcontract, its stored terms, its certificate rows and the
// lines of one certificate. No access check here; the command bodies make it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/valuation/calendar.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/subcontracts/subcontracts.hpp"

namespace kv {

// The list line of a subcontract; money to the cent.
struct SubcontractRow {
  std::int32_t id = 0;
  std::string ref;
  std::string package;
  std::int32_t subcontractor_id = 0;
  std::string subcontractor;
  std::string status;
  Decimal value, lines_value, certified, paid, retention_held, advance_paid;
  std::optional<std::string> latest_cert;  // "No. 3 · certified"
  bool overdue = false;
};

template <>
struct Describe<SubcontractRow> {
  using T = SubcontractRow;
  using Money = AsText<decimal_text_2dp>;
  static constexpr std::string_view path = "repo::subcontract::SubcontractRow";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"ref", &T::ref},
                                            Field{"package", &T::package},
                                            Field{"subcontractorId", &T::subcontractor_id},
                                            Field{"subcontractor", &T::subcontractor},
                                            Field{"status", &T::status},
                                            Field{"value", &T::value, {}, Money{}},
                                            Field{"linesValue", &T::lines_value, {}, Money{}},
                                            Field{"certified", &T::certified, {}, Money{}},
                                            Field{"paid", &T::paid, {}, Money{}},
                                            Field{"retentionHeld", &T::retention_held, {}, Money{}},
                                            Field{"advancePaid", &T::advance_paid, {}, Money{}},
                                            Field{"latestCert", &T::latest_cert},
                                            Field{"overdue", &T::overdue}};
};

// A certificate's row; money to the cent.
struct ScCertRow {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
  std::string reference;
  std::optional<std::string> submitted_date;
  std::optional<std::string> certified_date;
  Decimal gross, retention, recovery, net_cum, net, vat, due, paid;
};

template <>
struct Describe<ScCertRow> {
  using T = ScCertRow;
  using Money = AsText<decimal_text_2dp>;
  static constexpr std::string_view path = "repo::subcontract::ScCertRow";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"no", &T::no},
                                            Field{"cutoff", &T::cutoff},
                                            Field{"status", &T::status},
                                            Field{"reference", &T::reference},
                                            Field{"submittedDate", &T::submitted_date},
                                            Field{"certifiedDate", &T::certified_date},
                                            Field{"gross", &T::gross, {}, Money{}},
                                            Field{"retention", &T::retention, {}, Money{}},
                                            Field{"recovery", &T::recovery, {}, Money{}},
                                            Field{"netCum", &T::net_cum, {}, Money{}},
                                            Field{"net", &T::net, {}, Money{}},
                                            Field{"vat", &T::vat, {}, Money{}},
                                            Field{"due", &T::due, {}, Money{}},
                                            Field{"paid", &T::paid, {}, Money{}}};
};

// One line of a certificate: quantities and the rate exact, the amount to the cent.
struct ScCertLine {
  std::int32_t line_id = 0;
  std::string reference;
  std::string description;
  std::string unit;
  std::int64_t line_qty_s = 0;
  Decimal rate, prev_qty, qty_cum, this_qty, amount_cum;
  bool over = false;
};

template <>
struct Describe<ScCertLine> {
  using T = ScCertLine;
  using Exact = AsText<decimal_text>;
  static constexpr std::string_view path = "repo::subcontract::ScCertLine";
  static constexpr auto fields = std::tuple{Field{"lineId", &T::line_id},
                                            Field{"reference", &T::reference},
                                            Field{"description", &T::description},
                                            Field{"unit", &T::unit},
                                            Field{"lineQty", &T::line_qty_s, {}, AsText<scaled_text_from_s>{}},
                                            Field{"rate", &T::rate, {}, Exact{}},
                                            Field{"prevQty", &T::prev_qty, {}, Exact{}},
                                            Field{"qtyCum", &T::qty_cum, {}, Exact{}},
                                            Field{"thisQty", &T::this_qty, {}, Exact{}},
                                            Field{"amountCum", &T::amount_cum, {}, AsText<decimal_text_2dp>{}},
                                            Field{"over", &T::over}};
};

// The row of a subcontract from its loaded basis and figures; a missing
// subcontract or pool row gives "Not found.".
Result<SubcontractRow> subcontract_row(Connection& conn, std::int32_t subcontract_id, const ScCertData& data,
                                       const std::vector<ScCertFigures>& figures, const CalendarDate& today);

// The row read afresh (basis, figures, header).
Result<SubcontractRow> subcontract_statement(Connection& conn, std::int32_t subcontract_id, const CalendarDate& today);

// The stored terms with the id set.
Result<SubcontractInput> subcontract_terms(Connection& conn, std::int32_t subcontract_id);

// The row of the certificate at `index` of the basis.
ScCertRow sc_cert_row(const ScCertData& data, const std::vector<ScCertFigures>& figures, std::size_t index);

// One line per line, from this certificate's and the previous one's
// quantities; a line the certificate was issued with shows its issued rate.
std::vector<ScCertLine> sc_cert_lines(const std::vector<ScLine>& lines, const std::map<std::int32_t, Decimal>& current,
                                      const std::map<std::int32_t, Decimal>& previous,
                                      const std::map<std::int32_t, Decimal>& issued_rates);

}  // namespace kv
